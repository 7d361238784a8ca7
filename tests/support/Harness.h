// What the tests that drive the library share beside the host: scripts and
// logs of the fake player, and what a host process and its players leave on
// the system (processes, named objects). Includes the rest of the support.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NamedObjects.h"
#include "tests/support/Host.h"
#include "tests/support/Platform.h"
#include "tests/support/Recorder.h"
#include "tests/support/Wait.h"

namespace support {

// JSON text of a string value (quoted and escaped).
std::string Quote(const std::string& text);
// {"log": "<path>", "script": [<ops>]}, ops given as JSON object texts.
std::string Script(const std::vector<std::string>& ops, const std::string& logPath = "");
// A fresh file path in the test's directory for the fake player's log.
std::string NewLogPath();
std::vector<std::string> ReadLines(const std::string& path);
void AppendLine(const std::string& path, const std::string& line);
bool WaitForLine(const std::string& path, const std::string& line, std::uint32_t timeoutMs = kWaitMs);

// Texts of events starting with `prefix`, prefix removed.
std::vector<std::string> WithPrefix(const std::vector<std::string>& events, const std::string& prefix);

std::uint32_t OwnProcessId();
void Sleep(std::uint32_t ms);

// "OSTRAZQPLAYERIPC<pid as 8 hex digits>": every IPC name, and so every
// named object, of the sessions of the host process `pid` holds it.
std::string IpcNameTag(std::uint32_t pid);
// File names in platform::NamedObjectDirectory() that hold `part`; none
// where the kernel keeps the names (Windows).
std::vector<std::string> NamedObjectsWith(const std::string& part);
// Whether the file that stands for a named object exists (false on Windows).
bool NamedObjectExists(platform::NamedObjectKind kind, const std::string& name);
// Linux: from /proc, a zombie counts as ended. Windows: only for a fake
// player that ran its "pid" op.
bool ProcessRunning(std::uint32_t pid);
bool WaitProcessGone(std::uint32_t pid, std::uint32_t timeoutMs);
// A path in the test executable's directory.
std::u16string TestFile(const std::string& name);

}  // namespace support

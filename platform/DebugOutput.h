// Debug output: OutputDebugStringW on Windows, a line on standard error on
// POSIX.
#pragma once

namespace platform {

void DebugOutput(const char16_t* text);

// Tests capture the output by installing a sink; while one is installed the
// text goes to it alone. Pass null to restore the system's output. Not
// synchronised with concurrent DebugOutput calls: install it before the code
// under test runs.
using DebugSink = void (*)(const char16_t* text, void* context);
void SetDebugSink(DebugSink sink, void* context);

}  // namespace platform

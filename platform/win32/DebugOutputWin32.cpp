#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include "platform/DebugOutput.h"

namespace platform {

namespace {
// Written by tests before the code under test runs; see SetDebugSink.
DebugSink g_sink = nullptr;
void* g_sinkContext = nullptr;
}  // namespace

void DebugOutput(const char16_t* text) {
  if (g_sink != nullptr) {
    g_sink(text, g_sinkContext);
    return;
  }
  if (text != nullptr) OutputDebugStringW(reinterpret_cast<const wchar_t*>(text));
}

void SetDebugSink(DebugSink sink, void* context) {
  g_sink = sink;
  g_sinkContext = sink != nullptr ? context : nullptr;
}

}  // namespace platform

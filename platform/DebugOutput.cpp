// The portable half of debug output: the test sink.
#include "platform/DebugOutput.h"

#include "platform/Backend.h"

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
  if (text != nullptr) backend::SystemDebugOutput(text);
}

void SetDebugSink(DebugSink sink, void* context) {
  g_sink = sink;
  g_sinkContext = sink != nullptr ? context : nullptr;
}

}  // namespace platform

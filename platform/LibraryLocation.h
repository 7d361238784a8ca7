// Where loaded code lives on disk.
#pragma once

#include <string>

namespace platform {

// Full path of the shared library (or executable) whose image contains
// `address`, e.g. the address of a function it exports; empty when the
// system cannot tell.
std::u16string ModuleFileContaining(const void* address);

}  // namespace platform

// Loading a shared library at run time (LoadLibraryW / dlopen).
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Move-only owner of a loaded library; null when absent. Unloaded by Close
// or the destructor.
class DynamicLibrary {
 public:
  DynamicLibrary() noexcept;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&&) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  static DynamicLibrary Load(const char16_t* path, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  void Close() noexcept;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

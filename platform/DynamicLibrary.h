// Loading a shared library at run time (LoadLibraryW / dlopen).
// For the tools and the tests only: the library and the player processes use
// none of it.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Move-only owner of a loaded library; null when absent. Unloaded by Close
// or the destructor.
class DynamicLibrary {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  static DynamicLibrary Load(const char16_t* path, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  void Close() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform

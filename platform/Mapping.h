// Named file mappings (shared memory) and their views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A mapped view; move-only, null when absent. Unmapped by Unmap or the
// destructor.
class MappedView {
 public:
  MappedView() noexcept = default;
  ~MappedView() { Unmap(); }
  MappedView(MappedView&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MappedView& operator=(MappedView&& other) noexcept {
    if (this != &other) {
      Unmap();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  unsigned char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  void Unmap() noexcept;  // backend

  // Copies count bytes from offset into destination. The peer that shares
  // the object may shrink it or rewrite it meanwhile: this never faults.
  // False when the range lies outside the view or part of it could not be
  // read (those bytes then read as zero, and so does that part of the view
  // from then on).
  bool CopyOut(std::size_t offset, void* destination, std::size_t count) const noexcept;  // backend

 private:
  friend class FileMapping;
  MappedView(unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Move-only owner of a named mapping; null when absent. Handles are never
// inheritable by child processes.
class FileMapping {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Creates a new mapping of `size` bytes, zero-filled. The creator removes
  // the name when it closes its owner (POSIX).
  static FileMapping Create(const char16_t* name, std::uint64_t size, std::uint32_t* error);
  // Opens an existing mapping for reading and writing.
  static FileMapping Open(const char16_t* name, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Maps `size` bytes from offset 0. A view larger than the object fails
  // here instead of faulting later.
  MappedView Map(std::size_t size, std::uint32_t* error);
  void Close() noexcept { impl_.reset(); }

  // Removes the name of a mapping that a peer created and may have left
  // behind; a no-op on Windows.
  static void RemoveName(const char16_t* name) noexcept;

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform

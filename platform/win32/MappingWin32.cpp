/*
 * Shares memory between processes through named sections backed by the paging file. Create or Open
 * yields a FileMapping that owns the section's handle, and Map makes a MappedView of its first
 * bytes, which Unmap releases. A view keeps the section alive by itself, so it stays readable
 * after the FileMapping has closed its handle.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Mapping.h"

#include <cstring>

#include "platform/Errors.h"
#include "platform/win32/Win32Util.h"

namespace platform {

void MappedView::Unmap() noexcept {
  if (data_ == nullptr) return;
  UnmapViewOfFile(data_);
  // Clearing both fields makes a second Unmap do nothing and every later CopyOut with this view
  // fail.
  data_ = nullptr;
  size_ = 0;
}

bool MappedView::CopyOut(std::size_t offset, void* destination, std::size_t count) const noexcept {
  // Subtracting avoids an overflow in offset + count: with size_ 100, offset 90 and count 20, 20 >
  // 10 refuses the copy.
  if (data_ == nullptr || offset > size_ || count > size_ - offset) return false;
  std::memcpy(destination, data_ + offset, count);
  return true;
}

struct FileMapping::Impl {
  HANDLE handle;
  ~Impl() { CloseHandle(handle); }
};

void FileMapping::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

FileMapping FileMapping::Create(const char16_t* name, std::uint64_t size, std::uint32_t* error) {
  FileMapping mapping;
  // The 64-bit size is passed as two halves: 0x100000010 becomes high 1 and low 0x10.
  HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                     win32::Wide(name));
  if (handle == nullptr) {
    win32::StoreLastError(error);
    return mapping;
  }
  // A name that exists already hands back the other object; Create promises
  // a new, zero-filled one.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    win32::SetError(error, ERROR_ALREADY_EXISTS);
    return mapping;
  }
  mapping.impl_.reset(new Impl{handle});
  return mapping;
}

FileMapping FileMapping::Open(const char16_t* name, std::uint32_t* error) {
  FileMapping mapping;
  HANDLE handle = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, win32::Wide(name));
  if (handle == nullptr) {
    win32::StoreLastError(error);
    return mapping;
  }
  mapping.impl_.reset(new Impl{handle});
  return mapping;
}

MappedView FileMapping::Map(std::size_t size, std::uint32_t* error) {
  // Size 0 would ask the system for the whole object, not for 0 bytes.
  if (impl_ == nullptr || size == 0) {
    win32::SetError(error, kErrorInvalidArgument);
    return MappedView();
  }
  void* data = MapViewOfFile(impl_->handle, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (data == nullptr) {
    win32::StoreLastError(error);
    return MappedView();
  }
  return MappedView(static_cast<unsigned char*>(data), size);
}


// The name goes with the section's last handle or view.
void FileMapping::RemoveName(const char16_t*) noexcept {}

}  // namespace platform

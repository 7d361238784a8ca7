#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "platform/posix/FaultGuard.h"
#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {
constexpr const char* kPrefix = posix::kMappingPrefix;
}  // namespace

void MappedView::Unmap() noexcept {
  if (data_ == nullptr) return;
  munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedView::CopyOut(std::size_t offset, void* destination, std::size_t count) const noexcept {
  if (data_ == nullptr || offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  // The peer may have shrunk the object: pages past its end raise SIGBUS,
  // which the guard turns into zero pages and a false here.
  posix::FaultGuard guard(data_ + offset, count);
  std::memcpy(destination, data_ + offset, count);
  return !guard.Faulted();
}

struct FileMapping::Impl {
  int fd;
  std::u16string name;
  bool creator;  // removes the name at Close

  ~Impl() {
    posix::CloseFd(fd);
    if (creator) posix::RemoveObjectFile(kPrefix, name.c_str());
  }
};

void FileMapping::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

FileMapping FileMapping::Create(const char16_t* name, std::uint64_t size, std::uint32_t* error) {
  FileMapping mapping;
  if (name == nullptr || name[0] == u'\0' || size == 0 ||
      size > static_cast<std::uint64_t>(INT64_MAX)) {
    posix::SetError(error, kErrorInvalidArgument);
    return mapping;
  }
  // Exclusive: Create promises a new, zero-filled object, never someone else's.
  int fd = posix::CreateObjectFile(kPrefix, name, size, error);
  if (fd == -1) return mapping;
  mapping.impl_.reset(new Impl{fd, name, true});
  return mapping;
}

FileMapping FileMapping::Open(const char16_t* name, std::uint32_t* error) {
  FileMapping mapping;
  if (name == nullptr || name[0] == u'\0') {
    posix::SetError(error, kErrorInvalidArgument);
    return mapping;
  }
  int fd = posix::OpenObjectFile(kPrefix, name, error);
  if (fd == -1) return mapping;
  mapping.impl_.reset(new Impl{fd, name, false});
  return mapping;
}

MappedView FileMapping::Map(std::size_t size, std::uint32_t* error) {
  if (impl_ == nullptr || size == 0) {
    posix::SetError(error, kErrorInvalidArgument);
    return MappedView();
  }
  // Pages past the end of the object would raise SIGBUS when touched, long
  // after this call; MapViewOfFile refuses such a view, and so do we.
  struct stat st{};
  if (fstat(impl_->fd, &st) != 0) {
    posix::StoreErrno(error);
    return MappedView();
  }
  if (static_cast<std::uint64_t>(st.st_size) < size) {
    posix::SetError(error, kErrorInvalidArgument);
    return MappedView();
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, impl_->fd, 0);
  if (data == MAP_FAILED) {
    posix::StoreErrno(error);
    return MappedView();
  }
  return MappedView(static_cast<unsigned char*>(data), size);
}


void FileMapping::RemoveName(const char16_t* name) noexcept {
  if (name == nullptr || name[0] == u'\0') return;
  posix::RemoveObjectFile(kPrefix, name);
}

}  // namespace platform

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <cstring>

#include "platform/Errors.h"
#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {
constexpr char kPrefix[] = "/ozq-map-";
}  // namespace

void MappedView::Unmap() noexcept {
  if (data_ == nullptr) return;
  munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedView::CopyOut(std::size_t offset, void* destination, std::size_t count) const noexcept {
  if (data_ == nullptr || offset > size_ || count > size_ - offset) return false;
  std::memcpy(destination, data_ + offset, count);
  return true;
}

struct FileMapping::Impl {
  int fd;
  std::string name;
  bool creator;  // removes the name at Close
};

FileMapping::FileMapping() noexcept = default;
FileMapping::~FileMapping() { Close(); }
FileMapping::FileMapping(FileMapping&&) noexcept = default;

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

FileMapping FileMapping::Create(const char16_t* name, std::uint64_t size, std::uint32_t* error) {
  FileMapping mapping;
  if (name == nullptr || name[0] == u'\0' || size == 0 ||
      size > static_cast<std::uint64_t>(INT64_MAX)) {
    posix::SetError(error, kErrorInvalidArgument);
    return mapping;
  }
  const std::string shmName = posix::SharedMemoryName(kPrefix, name);
  // O_EXCL: Create promises a new, zero-filled object, never someone else's.
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1) {
    posix::StoreErrno(error);
    return mapping;
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    posix::StoreErrno(error);
    posix::CloseFd(fd);
    shm_unlink(shmName.c_str());
    return mapping;
  }
  mapping.impl_.reset(new Impl{fd, shmName, true});
  return mapping;
}

FileMapping FileMapping::Open(const char16_t* name, std::uint32_t* error) {
  FileMapping mapping;
  if (name == nullptr || name[0] == u'\0') {
    posix::SetError(error, kErrorInvalidArgument);
    return mapping;
  }
  const std::string shmName = posix::SharedMemoryName(kPrefix, name);
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd == -1) {
    posix::StoreErrno(error);
    return mapping;
  }
  mapping.impl_.reset(new Impl{fd, shmName, false});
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

void FileMapping::Close() noexcept {
  if (impl_ == nullptr) return;
  posix::CloseFd(impl_->fd);
  if (impl_->creator) shm_unlink(impl_->name.c_str());
  impl_.reset();
}

void FileMapping::RemoveName(const char16_t* name) noexcept {
  if (name == nullptr || name[0] == u'\0') return;
  shm_unlink(posix::SharedMemoryName(kPrefix, name).c_str());
}

}  // namespace platform

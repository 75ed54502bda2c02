// The POSIX side of the platform seam.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/syserror.h"

namespace platform {

std::string systemMessage(int64_t code) { return std::strerror(static_cast<int>(code)); }

error lastPathError(std::string_view op, std::string_view path) { return newPathError(op, path, errno); }

bool isNotExist(const error& e) {
  for (const error* cur = &e; cur != nullptr; cur = cur->cause()) {
    if (cur->systemCode() == ENOENT || cur->systemCode() == ENOTDIR) return true;
  }
  return false;
}

std::vector<std::string> argumentVector(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

namespace {

// A write to a pipe whose reader has gone fails with EPIPE, as it does on
// Windows, instead of ending the process.
[[maybe_unused]] const bool brokenPipesFailWrites = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Writes everything or fails with the system's code.
writeResult writeFd(int fd, std::span<const uint8_t> data, std::string_view path) {
  writeResult out;
  while (static_cast<size_t>(out.count) < data.size()) {
    ssize_t n = ::write(fd, data.data() + out.count, data.size() - out.count);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.err = lastPathError("write", path);
      return out;
    }
    out.count += n;
  }
  return out;
}

result<size_t> readFd(int fd, std::span<uint8_t> buf, std::string_view path) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return lastPathError("read", path);
  }
}

class fdSink : public byteSink {
 public:
  fdSink(int fd, const char* name) : fd_(fd), name_(name) {}
  writeResult Write(std::span<const uint8_t> data) override { return writeFd(fd_, data, name_); }

 private:
  int fd_;
  const char* name_;
};

class stdinSource : public byteSource {
 public:
  result<size_t> Read(std::span<uint8_t> buf) override { return readFd(0, buf, "/dev/stdin"); }
};

}  // namespace

byteSink& standardOutput() {
  static fdSink sink(1, "/dev/stdout");
  return sink;
}

byteSink& standardError() {
  static fdSink sink(2, "/dev/stderr");
  return sink;
}

byteSource& standardInput() {
  static stdinSource source;
  return source;
}

void exitProcess(int status) { std::exit(status); }

result<file> file::openRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastPathError("open", path);
  return file(fd, path);
}

result<file> file::create(const std::string& path, unsigned permissions) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return lastPathError("open", path);
  return file(fd, path);
}

writeResult file::Write(std::span<const uint8_t> data) { return writeFd(static_cast<int>(handle_), data, path_); }

result<size_t> file::Read(std::span<uint8_t> buf) { return readFd(static_cast<int>(handle_), buf, path_); }

result<size_t> file::ReadAt(std::span<uint8_t> buf, uint64_t offset) {
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(static_cast<int>(handle_), buf.data() + got, buf.size() - got,
                        static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastPathError("read", path_);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void file::rewind() {
  if (handle_ >= 0) (void)::lseek(static_cast<int>(handle_), 0, SEEK_SET);
}

void file::close() {
  if (handle_ >= 0) (void)::close(static_cast<int>(handle_));
  handle_ = -1;
}

status statPath(const std::string& path) {
  if (path.empty()) return newPathError("stat", path, ENOENT);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return lastPathError("stat", path);
  return std::nullopt;
}

namespace {

constexpr size_t hugePage = size_t{2} << 20;
constexpr size_t mappedFrom = size_t{1} << 20;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// The length mapped for n bytes: whole huge pages when they add at most an
// eighth, else whole pages, of which the huge pages that fit inside are used
// as such and the rest stays in small pages.
size_t mappedLength(size_t n) {
  size_t huge = roundUp(n, hugePage);
  if (huge - n <= n / 8) return huge;
  return roundUp(n, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
}

}  // namespace

// Anonymous memory costs a page fault on each first touch of a page, and a
// large buffer is written once from end to end; with transparent huge pages
// in their "madvise" mode a 2 MiB-aligned mapping that asks for them takes
// one fault per 2 MiB. The mapping is made 2 MiB too long and trimmed to the
// boundary at both ends.
uint8_t* allocateRaw(size_t n) {
  if (n == 0) return nullptr;
  if (n < mappedFrom) return static_cast<uint8_t*>(std::malloc(n));
  if (n > SIZE_MAX / 2) return nullptr;
  const size_t length = mappedLength(n);
  void* m = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t aligned = roundUp(start, hugePage);
  if (aligned > start) (void)::munmap(m, aligned - start);
  const size_t tail = start + length + hugePage - (aligned + length);
  if (tail > 0) (void)::munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
  (void)::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(aligned);
}

void freeRaw(uint8_t* p, size_t n) {
  if (p == nullptr) return;
  if (n < mappedFrom) {
    std::free(p);
    return;
  }
  (void)::munmap(p, mappedLength(n));
}

// glibc hands freed memory back to the system once the free top of the heap
// passes a threshold, and maps blocks above another; both follow the sizes
// freed so far, so a decoder that frees and sets aside picture buffers for
// every tile gets fresh pages each time. Fixed values stop that.
void keepFreedHeapMemory() {
#if defined(__GLIBC__)
  (void)::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace platform

// Files: open, create, read in order or at offsets, write, close.
// Every open lets other opens read and write the same file meanwhile.
// Every failure is a path error ("open", "read" or "write", the path exactly
// as passed, the system message).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"
#include "platform/sink.h"
#include "platform/source.h"

namespace platform {

class file : public byteSink, public byteSource, public randomAccessSource {
 public:
  // Opens an existing file for reading only.
  static result<file> openRead(const std::string& path);
  // Opens for reading and writing, emptied when it exists, created with the
  // permission bits (before the umask; on Windows a file that is not
  // read-only) when it is missing.
  static result<file> create(const std::string& path, unsigned permissions);

  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file() override;

  writeResult Write(std::span<const uint8_t> data) override;
  result<size_t> Read(std::span<uint8_t> buf) override;
  result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t offset) override;

  // Sets the position to the start; the outcome is ignored.
  void rewind();
  // Closes the file; the outcome is ignored. Safe to call twice.
  void close();

  const std::string& path() const { return path_; }

 private:
  file(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_ = -1;
  std::string path_;
};

// A byte source over another, read through a buffer of 4,096 bytes.
class bufferedSource : public byteSource {
 public:
  explicit bufferedSource(byteSource& inner) : inner_(inner) {}
  result<size_t> Read(std::span<uint8_t> buf) override;

 private:
  byteSource& inner_;
  uint8_t buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Queries the status of a path; only the failure matters to callers. An
// empty path fails at once as a path that does not exist.
status statPath(const std::string& path);

}  // namespace platform

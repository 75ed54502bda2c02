// Byte sources: sequential and random-access reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.h"

namespace platform {

class byteSource {
 public:
  virtual ~byteSource() = default;
  // Reads up to buf.size() bytes in order. 0 (for a non-empty buf) means the
  // end of the input; a failure of the system is an error.
  virtual result<size_t> Read(std::span<uint8_t> buf) = 0;
};

class randomAccessSource {
 public:
  virtual ~randomAccessSource() = default;
  // Reads up to buf.size() bytes at an absolute offset without moving any
  // position. Fewer bytes than asked only at the end of the file.
  virtual result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t offset) = 0;
};

}  // namespace platform

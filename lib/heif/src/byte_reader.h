// A bounded view over bytes in memory: every read checks what remains and
// fails with "EOF" (nothing left) or "unexpected EOF" (too little left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.h"

namespace heif {

platform::error eofError(size_t have);

class byteReader {
 public:
  byteReader() = default;
  explicit byteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }

  platform::result<std::span<const uint8_t>> bytes(size_t n) {
    if (n > remaining()) return eofError(remaining());
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  platform::result<uint64_t> uintBe(size_t n) {
    auto b = bytes(n);
    if (!b.ok()) return b.error();
    uint64_t v = 0;
    for (uint8_t c : b.value()) v = (v << 8) | c;
    return v;
  }
  platform::result<uint64_t> u8() { return uintBe(1); }
  platform::result<uint64_t> u16be() { return uintBe(2); }
  platform::result<uint64_t> u32be() { return uintBe(4); }
  platform::result<uint64_t> u64be() { return uintBe(8); }
  // A field of 0, 1, 2, 4 or 8 bytes; 0 bytes reads as 0.
  platform::result<uint64_t> uintN(size_t n) {
    if (n != 0 && n != 1 && n != 2 && n != 4 && n != 8) return platform::error("invalid uintn read size");
    return uintBe(n);
  }
  // A child view of at most n bytes; the parent moves past it.
  byteReader takeUpTo(uint64_t n) {
    size_t k = n < remaining() ? static_cast<size_t>(n) : remaining();
    byteReader child(bytes_.subspan(pos_, k));
    pos_ += k;
    return child;
  }
  std::span<const uint8_t> rest() {
    auto s = bytes_.subspan(pos_);
    pos_ = bytes_.size();
    return s;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace heif

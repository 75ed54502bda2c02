// Shared pieces of the fuzz harnesses: a sequential source over the input,
// a sink that counts and drops what it is given, and an invariant check that
// aborts (so the fuzzer records the input) when it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/sink.h"
#include "platform/source.h"

namespace fuzz {

class bytesSource : public platform::byteSource {
 public:
  bytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  platform::result<size_t> Read(std::span<uint8_t> buf) override {
    size_t n = size_ - pos_ < buf.size() ? size_ - pos_ : buf.size();
    if (n > 0) std::memcpy(buf.data(), data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class nullSink : public platform::byteSink {
 public:
  platform::writeResult Write(std::span<const uint8_t> data) override {
    total += data.size();
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }
  uint64_t total = 0;
};

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz

// The encoder's 4,096-byte output buffer and its error slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/error.h"
#include "platform/sink.h"

namespace jpeg {

// Hands bytes to the sink in writes of exactly `chunkSize` bytes, and the
// rest, if any, on finish(); the sink never sees an empty write. The first
// failure (the sink's error, or "short write" for a count below the length)
// is kept, and every later write, the final one too, is skipped.
class outputBuffer {
 public:
  static constexpr size_t chunkSize = 4096;
  // Room past chunkSize that lets the bit writer store a few bytes before
  // checking for a full chunk.
  static constexpr size_t slack = 64;

  explicit outputBuffer(platform::byteSink& w) : w_(w) {}
  outputBuffer(const outputBuffer&) = delete;
  outputBuffer& operator=(const outputBuffer&) = delete;

  void put(std::span<const uint8_t> data) {
    while (!data.empty()) {
      size_t n = chunkSize - used_;
      if (n > data.size()) n = data.size();
      std::memcpy(buf_ + used_, data.data(), n);
      used_ += n;
      data = data.subspan(n);
      if (used_ == chunkSize) emitChunk();
    }
  }

  // At least `slack` bytes may be stored at cursor() before commit().
  uint8_t* cursor() { return buf_ + used_; }
  void commit(size_t n) {
    used_ += n;
    if (used_ >= chunkSize) emitChunk();
  }

  void finish() {
    if (used_ > 0) send(used_);
    used_ = 0;
  }

  const platform::status& error() const { return err_; }

 private:
  void emitChunk() {
    send(chunkSize);
    used_ -= chunkSize;
    std::memmove(buf_, buf_ + chunkSize, used_);
  }

  void send(size_t n) {
    if (err_) return;
    platform::writeResult r = w_.Write({buf_, n});
    if (r.err) {
      err_ = std::move(r.err);
    } else if (r.count < static_cast<int64_t>(n)) {
      err_ = platform::error("short write");
    }
  }

  platform::byteSink& w_;
  size_t used_ = 0;
  platform::status err_;
  uint8_t buf_[chunkSize + slack];
};

}  // namespace jpeg

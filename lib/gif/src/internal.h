// Pieces of the GIF decoder shared between its sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/buffer.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/source.h"

namespace gif {

// Reads the input in order through a 4,096-byte buffer. Errors are
// "unexpected EOF" when the input ends early, else the source's own.
class reader {
 public:
  explicit reader(platform::byteSource& source) : buffered_(source) {}

  // All of buf, or an error.
  platform::status readFull(std::span<uint8_t> buf);
  platform::result<uint8_t> readByte();

  // The error of a read that met the end of the input.
  static platform::error unexpectedEof() { return platform::error("unexpected EOF"); }
  static bool isEof(const platform::error& e) { return e.cause() == nullptr && e.message() == "unexpected EOF"; }

 private:
  platform::bufferedSource buffered_;
};

// Decodes the LZW code stream held in the data sub-blocks that follow the
// minimum code size into exactly total indices, and reads up to and including
// the block terminator; then, for a colour table of colours entries, fails
// with "gif: invalid pixel value" when an index is not below colours (give
// 256 or more for no check). pix ends with total bytes, all written; its
// storage grows as pixels arrive. The other errors are the decoder's image
// data messages, and "gif: out of memory".
platform::status readImageData(reader& r, int minCodeSize, size_t total, size_t colours, platform::rawBuffer& pix);

}  // namespace gif

// Small GIF files built in code: a reference LZW encoder, a code packer and
// a block builder.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "platform/error.h"
#include "platform/source.h"

namespace giftest {

using bytes = std::vector<uint8_t>;

// A byte source over memory that hands out at most chunk bytes a read.
class memorySource : public platform::byteSource {
 public:
  explicit memorySource(bytes data, size_t chunk = 1 << 20) : data_(std::move(data)), chunk_(chunk) {}
  platform::result<size_t> Read(std::span<uint8_t> buf) override {
    size_t n = std::min({buf.size(), data_.size() - pos_, chunk_});
    std::copy_n(data_.begin() + pos_, n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  bytes data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// A frame's indices, to compare with the bytes a test built.
inline bytes pixelsOf(const gif::frame& f) { return bytes(f.pix.begin(), f.pix.end()); }

inline platform::result<gif::gifImage> decodeBytes(const bytes& b) {
  memorySource src(b);
  return gif::decodeAll(src);
}

// Packs codes least-significant bit first at the widths a GIF decoder reads
// them: minCodeSize + 1 after a clear code, one more each time the next free
// entry reaches 2^width, at most 12.
inline bytes packCodes(int minCodeSize, const std::vector<int>& codes) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1, next = clear + 2;
  bool first = true;
  bytes out;
  uint32_t acc = 0;
  int n = 0;
  for (int c : codes) {
    acc |= uint32_t(c) << n;
    n += width;
    while (n >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      n -= 8;
    }
    if (c == clear) {
      width = minCodeSize + 1, next = clear + 2, first = true;
      continue;
    }
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  if (n > 0) out.push_back(uint8_t(acc));
  return out;
}

// The codes of a plain LZW encoder: a clear code first, the longest known
// string each time, and an end code. With clearWhenFull false the encoder
// goes on with a full table instead of starting a new one.
inline std::vector<int> lzwCodes(int minCodeSize, std::span<const uint8_t> pix, bool clearWhenFull = true,
                                 bool endCode = true) {
  const int clear = 1 << minCodeSize;
  std::vector<int> codes{clear};
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  int cur = -1;
  for (uint8_t p : pix) {
    if (cur < 0) {
      cur = p;
      continue;
    }
    auto it = table.find({cur, p});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    codes.push_back(cur);
    if (next < 4096) {
      table[{cur, p}] = next++;
    } else if (clearWhenFull) {
      codes.push_back(clear);
      table.clear();
      next = clear + 2;
    }
    cur = p;
  }
  if (cur >= 0) codes.push_back(cur);
  if (endCode) codes.push_back(clear + 1);
  return codes;
}

// Splits data into sub-blocks of at most blockSize bytes; adds the
// terminator when asked.
inline bytes subBlocks(const bytes& data, size_t blockSize = 255, bool terminator = true) {
  bytes out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    size_t n = std::min(blockSize, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  if (terminator) out.push_back(0);
  return out;
}

inline void le16(bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A table of 2^(sizeBits+1) distinct colours.
inline bytes colorTable(int sizeBits, int seed = 0) {
  bytes t;
  for (int i = 0; i < (2 << sizeBits); ++i) {
    t.push_back(uint8_t(i * 7 + seed));
    t.push_back(uint8_t(255 - i));
    t.push_back(uint8_t(i * 31 + 5));
  }
  return t;
}

// Header and logical screen; globalBits < 0 means no global table.
inline bytes header(int w, int h, int globalBits = 1, const char* sig = "GIF89a") {
  bytes b(sig, sig + 6);
  le16(b, w);
  le16(b, h);
  b.push_back(globalBits < 0 ? 0 : uint8_t(0x80 | globalBits));
  b.push_back(0);
  b.push_back(0);
  if (globalBits >= 0) {
    bytes t = colorTable(globalBits);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

inline bytes graphicControl(int transparentIndex = -1, int delay = 0, int disposal = 0) {
  bytes b{0x21, 0xF9, 4, uint8_t((disposal << 2) | (transparentIndex >= 0 ? 1 : 0))};
  le16(b, delay);
  b.push_back(uint8_t(transparentIndex < 0 ? 0 : transparentIndex));
  b.push_back(0);
  return b;
}

// An image descriptor, an optional local table and the given image data
// (minimum code size byte included).
inline bytes descriptor(int left, int top, int w, int h, int localBits = -1, bool interlaced = false) {
  bytes b{0x2C};
  le16(b, left);
  le16(b, top);
  le16(b, w);
  le16(b, h);
  b.push_back(uint8_t((localBits >= 0 ? 0x80 | localBits : 0) | (interlaced ? 0x40 : 0)));
  if (localBits >= 0) {
    bytes t = colorTable(localBits, 100);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

inline bytes imageData(int minCodeSize, std::span<const uint8_t> pix) {
  bytes b{uint8_t(minCodeSize)};
  bytes s = subBlocks(packCodes(minCodeSize, lzwCodes(minCodeSize, pix)));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// A whole frame: descriptor and data of w x h pixels at (left, top).
inline bytes image(int left, int top, int w, int h, std::span<const uint8_t> pix, int minCodeSize = 2) {
  bytes b = descriptor(left, top, w, h);
  bytes d = imageData(minCodeSize, pix);
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

inline bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace giftest

// Small GIF files built in code: a reference LZW encoder, a code packer and
// a block builder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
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
class codePacker {
 public:
  explicit codePacker(int minCodeSize)
      : minCodeSize_(minCodeSize), clear_(1 << minCodeSize), width_(minCodeSize + 1), next_(clear_ + 2) {}

  void put(int c) {
    acc_ |= uint32_t(c) << n_;
    n_ += width_;
    while (n_ >= 8) {
      out_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      n_ -= 8;
    }
    if (c == clear_) {
      width_ = minCodeSize_ + 1, next_ = clear_ + 2, first_ = true;
      return;
    }
    if (!first_ && next_ < 4096) {
      ++next_;
      if (next_ == (1 << width_) && width_ < 12) ++width_;
    }
    first_ = false;
  }
  // The width of the next code.
  int width() const { return width_; }
  // The zero bits that finish() pads the last byte with.
  int padding() const { return n_ == 0 ? 0 : 8 - n_; }
  bytes finish() {
    if (n_ > 0) out_.push_back(uint8_t(acc_));
    acc_ = 0, n_ = 0;
    return std::move(out_);
  }

 private:
  int minCodeSize_, clear_, width_, next_;
  bool first_ = true;
  bytes out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

inline bytes packCodes(int minCodeSize, const std::vector<int>& codes) {
  codePacker p(minCodeSize);
  for (int c : codes) p.put(c);
  return p.finish();
}

// Where a plain LZW encoder puts clear codes, and whether it ends with an end
// code.
struct lzwPlan {
  bool leadingClear = true;
  // Codes sent while the table holds all 4,096 entries before a clear code
  // starts a new one (0: right after the code that made the last entry);
  // negative: the table is kept full to the end.
  int codesWhenFull = 1;
  // Pixel positions, ascending, each with a clear code in front of the pixel
  // there (the string that runs across it ends first); the frame's length
  // puts one after the last string.
  std::vector<size_t> clearsBefore;
  bool endCode = true;
};

// The codes of a plain LZW encoder: the longest known string each time, with
// clear codes where the plan has them.
inline std::vector<int> lzwCodes(int minCodeSize, std::span<const uint8_t> pix, const lzwPlan& plan) {
  const int clear = 1 << minCodeSize;
  std::vector<int> codes;
  if (plan.leadingClear) codes.push_back(clear);
  // The entries made so far: code << 8 | index (plus one, 0 marks a free
  // slot) to the entry of code's string and one more index, in an open hash
  // table of twice the entries there can be.
  constexpr size_t slots = 8192;
  std::vector<uint32_t> keys(slots);
  std::vector<uint16_t> entries(slots);
  std::vector<size_t> made;
  auto slotOf = [&](uint32_t key) {
    size_t s = (key * 2654435761u) >> 19;
    while (keys[s] != 0 && keys[s] != key) s = (s + 1) % slots;
    return s;
  };
  int next = clear + 2, fullCodes = 0, cur = -1;
  size_t nextClear = 0;
  auto restart = [&] {
    codes.push_back(clear);
    for (size_t s : made) keys[s] = 0;
    made.clear();
    next = clear + 2, fullCodes = 0;
  };
  auto clearsUpTo = [&](size_t at) {
    for (; nextClear < plan.clearsBefore.size() && plan.clearsBefore[nextClear] <= at; ++nextClear) {
      if (cur >= 0) codes.push_back(cur);
      cur = -1;
      restart();
    }
  };
  for (size_t i = 0; i < pix.size(); ++i) {
    clearsUpTo(i);
    const uint8_t p = pix[i];
    if (cur < 0) {
      cur = p;
      continue;
    }
    const uint32_t key = (uint32_t(cur) << 8 | p) + 1;
    const size_t slot = slotOf(key);
    if (keys[slot] != 0) {
      cur = entries[slot];
      continue;
    }
    codes.push_back(cur);
    if (next < 4096) {
      keys[slot] = key;
      entries[slot] = uint16_t(next++);
      made.push_back(slot);
    } else {
      ++fullCodes;
    }
    cur = p;
    if (next == 4096 && plan.codesWhenFull >= 0 && fullCodes >= plan.codesWhenFull) restart();
  }
  if (cur >= 0) codes.push_back(cur);
  cur = -1;
  clearsUpTo(pix.size());
  if (plan.endCode) codes.push_back(clear + 1);
  return codes;
}

// A clear code first, the longest known string each time, and an end code.
// With clearWhenFull false the encoder goes on with a full table instead of
// starting a new one.
inline std::vector<int> lzwCodes(int minCodeSize, std::span<const uint8_t> pix, bool clearWhenFull = true,
                                 bool endCode = true) {
  return lzwCodes(minCodeSize, pix, lzwPlan{true, clearWhenFull ? 1 : -1, {}, endCode});
}

// Splits data into sub-blocks whose sizes (1 to 255) are taken from sizes in
// turn; adds the terminator when asked.
inline bytes subBlocks(const bytes& data, std::span<const size_t> sizes, bool terminator = true) {
  bytes out;
  for (size_t i = 0, k = 0; i < data.size(); k = (k + 1) % sizes.size()) {
    size_t n = std::min(sizes[k], data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    i += n;
  }
  if (terminator) out.push_back(0);
  return out;
}

// Sub-blocks of at most blockSize bytes.
inline bytes subBlocks(const bytes& data, size_t blockSize = 255, bool terminator = true) {
  return subBlocks(data, std::span<const size_t>(&blockSize, 1), terminator);
}

// The rows of a w x h frame (given in display order) in the order of the
// four interlaced passes.
inline bytes interlaced(std::span<const uint8_t> display, size_t w, size_t h) {
  bytes stream;
  stream.reserve(display.size());
  const size_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (size_t y = starts[pass]; y < h; y += steps[pass])
      stream.insert(stream.end(), display.begin() + y * w, display.begin() + (y + 1) * w);
  return stream;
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

// The seed of the colours of the local tables that descriptor() writes.
constexpr int localTableSeed = 100;

// An image descriptor and an optional local table.
inline bytes descriptor(int left, int top, int w, int h, int localBits = -1, bool interlaced = false) {
  bytes b{0x2C};
  le16(b, left);
  le16(b, top);
  le16(b, w);
  le16(b, h);
  b.push_back(uint8_t((localBits >= 0 ? 0x80 | localBits : 0) | (interlaced ? 0x40 : 0)));
  if (localBits >= 0) {
    bytes t = colorTable(localBits, localTableSeed);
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

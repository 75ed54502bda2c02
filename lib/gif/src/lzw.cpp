// The LZW code stream of a GIF image (GIF89a appendix F), decoded straight
// into the frame's indices.
//
// Every code's string already stands in the output: an entry made from the
// previous code and the first index of the current one is the run that starts
// where the previous code's string was written. So the table keeps, per code,
// an offset into the output and a length, and a code is written by copying
// that run forward, 16 bytes at a time; the output keeps 16 spare bytes at
// its end for that.
#include <algorithm>
#include <bit>
#include <cstring>

#include "internal.h"

namespace gif {

namespace {

constexpr int maxWidth = 12;
constexpr unsigned tableSize = 1u << maxWidth;
constexpr size_t slack = 16;
// Storage taken at once for a frame; beyond it the storage doubles as pixels
// arrive, so a declared size that the data never fills costs nothing.
constexpr size_t firstChunk = size_t{4} << 20;

platform::error imageDataError(platform::error cause) { return std::move(cause).wrap("gif: reading image data"); }

// The data sub-blocks as a stream of bits, least-significant first. Bytes
// are taken from the current sub-block only; the next one is read when a code
// needs more bits than are left, so after the end code the bytes still
// unread are the ones no code has touched.
class subBlocks {
 public:
  explicit subBlocks(reader& r) : r_(r) {}

  // Tops up bits/nbits from the current sub-block, up to 56 or more bits.
  // The bits above nbits may hold the low bits of the next unread byte of
  // the block, which the next top-up ORs in again unchanged.
  void fill(uint64_t& bits, int& nbits) {
    if constexpr (std::endian::native == std::endian::little) {
      if (len_ - pos_ >= 8) {
        uint64_t word;
        std::memcpy(&word, block_ + pos_, 8);
        bits |= word << nbits;
        int k = (63 - nbits) >> 3;
        pos_ += static_cast<size_t>(k);
        nbits += k * 8;
        return;
      }
    }
    while (pos_ < len_ && nbits <= 56) {
      bits |= uint64_t{block_[pos_++]} << nbits;
      nbits += 8;
    }
  }
  // Reads the next sub-block whole; false at the terminator or on a failure
  // (see err()).
  bool load() {
    if (ended_ || err_) return false;
    auto n = r_.readByte();
    if (!n.ok()) {
      err_ = n.error();
      return false;
    }
    if (n.value() == 0) {
      ended_ = true;
      return false;
    }
    if (auto e = r_.readFull({block_, n.value()})) {
      err_ = std::move(e);
      return false;
    }
    pos_ = 0;
    len_ = n.value();
    return true;
  }
  const platform::status& err() const { return err_; }
  // No byte of the current sub-block is left once nbits bits are unused.
  bool drained(int nbits) const { return pos_ == len_ && nbits < 8; }
  size_t blockLength() const { return len_; }

 private:
  reader& r_;
  uint8_t block_[255];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
  platform::status err_;
};

// Room for need pixels plus the spare bytes, growing by doubling up to total.
void reserveFor(std::vector<uint8_t>& out, size_t need, size_t total) {
  if (need + slack <= out.size()) return;
  size_t have = out.empty() ? 0 : out.size() - slack;
  size_t grown = std::min(total, std::max({need, have * 2, std::min(total, firstChunk)}));
  std::vector<uint8_t> bigger;
  bigger.reserve(grown + slack);
  bigger.assign(out.begin(), out.end());
  bigger.resize(grown + slack);
  out.swap(bigger);
}

inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t tmp[16];
  std::memcpy(tmp, src, 16);
  std::memcpy(dst, tmp, 16);
}

// Copies n bytes forward from src to dst (src < dst); bytes up to 15 behind
// dst + n may be overwritten.
inline void copyRun(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; i += 16) copy16(dst + i, src + i);
}

// After an end-of-information code: what may stand before the terminator.
platform::status readTail(subBlocks& blocks, int nbits) {
  bool atBlockEnd = blocks.drained(nbits);
  if (!blocks.load()) {
    if (blocks.err()) return imageDataError(*blocks.err());
    return std::nullopt;
  }
  if (atBlockEnd && blocks.blockLength() == 1) {
    if (!blocks.load()) {
      if (blocks.err()) return imageDataError(*blocks.err());
      return std::nullopt;
    }
  }
  return platform::error("gif: too much image data");
}

}  // namespace

platform::status readImageData(reader& r, int minCodeSize, size_t total, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t offset[tableSize];
  uint16_t length[tableSize];

  const unsigned clear = 1u << minCodeSize;
  const unsigned eoi = clear + 1;
  for (unsigned c = 0; c < clear; ++c) length[c] = 1;

  subBlocks blocks(r);
  uint64_t bits = 0;
  int nbits = 0;
  int width = minCodeSize + 1;
  unsigned mask = (1u << width) - 1;
  unsigned next = eoi + 1;
  bool haveLast = false;
  unsigned last = 0;
  size_t lastPos = 0;
  size_t p = 0;
  bool sawEoi = false;
  // out's storage, kept in locals: stores through o may alias the vector.
  uint8_t* o = out.data();
  size_t room = 0;  // pixels that fit, spare bytes not counted

  for (;;) {
    if (nbits < width) {
      blocks.fill(bits, nbits);
      while (nbits < width && blocks.load()) blocks.fill(bits, nbits);
      if (nbits < width) break;  // the terminator or the end of the input
    }
    unsigned code = static_cast<unsigned>(bits) & mask;
    bits >>= width;
    nbits -= width;

    if (code < clear) {
      // A literal: the most common code in noisy pictures.
      if (p == total) return platform::error("gif: too much image data");
      if (p + 1 > room) {
        reserveFor(out, p + 1, total);
        o = out.data();
        room = out.size() - slack;
      }
      o[p] = static_cast<uint8_t>(code);
    } else if (code == clear) {
      width = minCodeSize + 1;
      mask = (1u << width) - 1;
      next = eoi + 1;
      haveLast = false;
      continue;
    } else if (code == eoi) {
      sawEoi = true;
      break;
    } else {
      // A code in the table, or (after a first code) the entry about to be
      // added: the previous string and its own first index.
      bool kwkwk = haveLast && code == next && next < tableSize;
      if (code >= next && !kwkwk) return imageDataError(platform::error("lzw: invalid code"));
      if (kwkwk) {
        offset[next] = static_cast<uint32_t>(lastPos);
        length[next] = static_cast<uint16_t>(length[last] + 1);
      }
      size_t n = length[code];
      if (n > total - p) return platform::error("gif: too much image data");
      if (p + n > room) {
        reserveFor(out, p + n, total);
        o = out.data();
        room = out.size() - slack;
      }
      const uint8_t* src = o + offset[code];
      if (kwkwk) {
        copyRun(o + p, src, n - 1);
        o[p + n - 1] = src[0];
      } else {
        copyRun(o + p, src, n);
      }
    }
    if (haveLast && next < tableSize) {
      offset[next] = static_cast<uint32_t>(lastPos);
      length[next] = static_cast<uint16_t>(length[last] + 1);
      ++next;
      if (next == (1u << width) && width < maxWidth) {
        ++width;
        mask = (1u << width) - 1;
      }
    }
    lastPos = p;
    p += length[code];
    last = code;
    haveLast = true;
  }

  if (p < total) {
    if (blocks.err() && !reader::isEof(*blocks.err())) return imageDataError(*blocks.err());
    return platform::error("gif: not enough image data");
  }
  out.resize(total);
  if (!sawEoi) {
    if (blocks.err()) return imageDataError(*blocks.err());
    return std::nullopt;
  }
  return readTail(blocks, nbits);
}

}  // namespace gif

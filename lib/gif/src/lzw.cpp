// The LZW code stream of a GIF image (GIF89a appendix F), decoded straight
// into the frame's indices.
//
// Every code's string already stands in the output: an entry made from the
// previous code and the first index of the current one is the run that starts
// where the previous code's string was written. So the table keeps, per code,
// the address of that run and its length, and a code is written by copying
// that run forward, 8 or 16 bytes at a time; the output keeps 16 spare bytes
// at its end for that.
//
// Most codes take a short loop (decodeRun) that only handles literals and
// codes in the table while there are bits and room to spare; clear and end
// codes, the entry about to be made, errors, storage growth and sub-block
// boundaries go to the general loop in readImageData, which makes every
// check in the same order.
#include <algorithm>
#include <array>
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
platform::error outOfMemory() { return platform::error("gif: out of memory"); }

// The data sub-blocks as a stream of bits, least-significant first. Bytes
// are taken from the current sub-block only; the next one is read when a code
// needs more bits than are left, so after the end code the bytes still
// unread are the ones no code has touched.
class subBlocks {
 public:
  explicit subBlocks(reader& r) : r_(r) {}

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
    len_ = n.value();
    return true;
  }
  const platform::status& err() const { return err_; }
  const uint8_t* data() const { return block_; }
  size_t blockLength() const { return len_; }

 private:
  reader& r_;
  uint8_t block_[255];
  size_t len_ = 0;
  bool ended_ = false;
  platform::status err_;
};

// Room for need pixels plus the spare bytes, growing by doubling up to total;
// the written bytes move to the new storage, the rest is left as it comes.
// False when the memory cannot be had.
bool reserveFor(platform::rawBuffer& out, size_t need, size_t total, size_t written) {
  if (need + slack <= out.capacity()) return true;
  size_t have = out.capacity() == 0 ? 0 : out.capacity() - slack;
  size_t grown = std::min(total, std::max({need, have * 2, std::min(total, firstChunk)}));
  platform::rawBuffer bigger;
  if (!bigger.allocate(grown + slack)) return false;
  if (written > 0) std::memcpy(bigger.data(), out.data(), written);
  out.swap(bigger);
  return true;
}

inline void copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t tmp;
  std::memcpy(&tmp, src, 8);
  std::memcpy(dst, &tmp, 8);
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

// The decoder's running state.
struct cursor {
  uint64_t bits = 0;  // unused bits, least-significant first
  int nbits = 0;
  int width = 0;
  unsigned mask = 0;  // (1 << width) - 1
  unsigned next = 0;  // the code the next entry gets
  size_t pos = 0;     // in the current sub-block
  size_t p = 0;       // pixels written
};

// One slot more than there are codes: with the table full, the entry the
// next code would make is written past its end and never read.
constexpr unsigned tableSlots = tableSize + 1;

// Every index, then room for an 8-byte read from the last one.
constexpr std::array<uint8_t, 256 + 8> literalBytes = [] {
  std::array<uint8_t, 256 + 8> a{};
  for (unsigned i = 0; i < 256; ++i) a[i] = static_cast<uint8_t>(i);
  return a;
}();

// Takes a new entry: the one already written at entry[next].
inline void commitEntry(cursor& c) {
  if (c.next < tableSize) {
    if (++c.next > c.mask && c.width < maxWidth) {
      ++c.width;
      c.mask = c.mask * 2 + 1;
    }
  }
}

// The string table: per code the address of its string (in the output, for
// a literal in literalBytes) and its length. After a first code, entry next
// already holds the entry the next code makes: the previous string, one
// index longer. Addresses are kept as integers so that they can be moved
// along with the output when its storage grows.
struct table {
  uintptr_t at[tableSlots];
  uint32_t length[tableSlots];
};

// The common case, on from a first code: literals and codes in the table
// while the current sub-block holds 8 bytes for a top-up and p < fastEnd,
// which leaves room for any string. Stops before the first other code, or
// (while the table grows) once it is full; returns true for the latter.
template <bool full>
bool decodeRun(cursor& state, table& t, const uint8_t* block, size_t len, uint8_t* o, size_t fastEnd) {
  cursor c = state;
  bool filled = false;
  while (c.p < fastEnd) {
    if (c.nbits < c.width) {
      if (len - c.pos < 8) break;
      uint64_t w;
      std::memcpy(&w, block + c.pos, 8);
      c.bits |= w << c.nbits;
      int k = (63 - c.nbits) >> 3;
      c.pos += static_cast<size_t>(k);
      c.nbits += k * 8;
    }
    unsigned code = static_cast<unsigned>(c.bits) & c.mask;
    if (code >= c.next) break;
    // Literals copy from their own table: no branch to mispredict between
    // them and strings, which come about as often in noisy pictures.
    size_t n = t.length[code];
    const uint8_t* src = reinterpret_cast<const uint8_t*>(t.at[code]);
    if (n <= 8) {
      copy8(o + c.p, src);
    } else {
      if (n > tableSize) break;  // the clear or end code
      copyRun(o + c.p, src, n);
    }
    c.bits >>= c.width;
    c.nbits -= c.width;
    if constexpr (!full) {
      if (++c.next > c.mask) {
        if (c.width < maxWidth) {
          ++c.width;
          c.mask = c.mask * 2 + 1;
        } else {
          filled = true;
        }
      }
      t.at[c.next] = reinterpret_cast<uintptr_t>(o + c.p);
      t.length[c.next] = static_cast<uint32_t>(n + 1);
    }
    c.p += n;
    if (filled) break;
  }
  state = c;
  return filled;
}

void decodeFast(cursor& state, table& t, const uint8_t* block, size_t len, uint8_t* o, size_t fastEnd) {
  if constexpr (std::endian::native != std::endian::little) return;
  cursor c = state;
  while (c.next < tableSize ? decodeRun<false>(c, t, block, len, o, fastEnd)
                            : decodeRun<true>(c, t, block, len, o, fastEnd)) {
  }
  state = c;
}

// reserveFor, then moves the addresses of entries first..last-1, which point
// into the output, to its new storage; nullptr when the memory cannot be had.
uint8_t* grow(platform::rawBuffer& out, size_t need, size_t total, size_t written, table& t, unsigned first,
              unsigned last) {
  const uintptr_t before = reinterpret_cast<uintptr_t>(out.data());
  if (!reserveFor(out, need, total, written)) return nullptr;
  const uintptr_t after = reinterpret_cast<uintptr_t>(out.data());
  for (unsigned i = first; i < last; ++i) t.at[i] = t.at[i] - before + after;
  return out.data();
}

// After an end-of-information code: what may stand before the terminator.
// atBlockEnd: no byte of the current sub-block was left unread.
platform::status readTail(subBlocks& blocks, bool atBlockEnd) {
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

platform::status readImageData(reader& r, int minCodeSize, size_t total, size_t colours, platform::rawBuffer& out) {
  out.setSize(0);
  table t;
  const unsigned clear = 1u << minCodeSize;
  const unsigned eoi = clear + 1;
  for (unsigned c = 0; c < clear; ++c) {
    t.at[c] = reinterpret_cast<uintptr_t>(literalBytes.data() + c);
    t.length[c] = 1;
  }
  // Longer than any string, for the short loop to tell them apart.
  t.at[clear] = t.at[eoi] = reinterpret_cast<uintptr_t>(literalBytes.data());
  t.length[clear] = t.length[eoi] = ~uint32_t{0};
  // Every index of the frame is first written by a literal code, so only
  // literals need checking against the colour table. Those beyond it are
  // given the clear code's length too: the short loop then leaves them to the
  // general one, which notes them.
  for (unsigned c = static_cast<unsigned>(std::min<size_t>(colours, clear)); c < clear; ++c) {
    t.length[c] = ~uint32_t{0};
  }
  bool beyondColours = false;

  subBlocks blocks(r);
  const uint8_t* const block = blocks.data();
  size_t len = 0;
  cursor c;
  c.width = minCodeSize + 1;
  c.mask = (1u << c.width) - 1;
  c.next = eoi + 1;
  bool haveLast = false;
  bool sawEoi = false;
  // out's storage, kept in locals: stores through o may alias out itself.
  uint8_t* o = out.data();
  size_t room = 0;  // pixels that fit, spare bytes not counted
  // While p < fastEnd, a code's string fits both the storage and the frame
  // whatever its length, and there is a previous code.
  size_t fastEnd = 0;

  for (;;) {
    decodeFast(c, t, block, len, o, fastEnd);
    if (c.nbits < c.width) {
      // Bytes come from the current sub-block only; the next one is read
      // when a code needs more bits than are left, so after the end code
      // the bytes still unread are the ones no code has touched. The bits
      // above nbits may hold the low bits of the next unread byte, which
      // the next top-up ORs in again unchanged.
      for (;;) {
        while (c.pos < len && c.nbits <= 56) {
          c.bits |= uint64_t{block[c.pos++]} << c.nbits;
          c.nbits += 8;
        }
        if (c.nbits >= c.width || !blocks.load()) break;
        c.pos = 0;
        len = blocks.blockLength();
      }
      if (c.nbits < c.width) break;  // the terminator or the end of the input
    }
    unsigned code = static_cast<unsigned>(c.bits) & c.mask;
    c.bits >>= c.width;
    c.nbits -= c.width;
    const size_t p = c.p;

    size_t n;
    if (code < clear) {
      // A literal: the most common code in noisy pictures.
      if (p == total) return platform::error("gif: too much image data");
      if (p + 1 > room) {
        o = grow(out, p + 1, total, p, t, eoi + 1, haveLast ? c.next + 1 : c.next);
        if (o == nullptr) return outOfMemory();
        room = out.capacity() - slack;
      }
      o[p] = static_cast<uint8_t>(code);
      beyondColours |= code >= colours;
      n = 1;
    } else if (code == clear) {
      c.width = minCodeSize + 1;
      c.mask = (1u << c.width) - 1;
      c.next = eoi + 1;
      haveLast = false;
      fastEnd = 0;
      continue;
    } else if (code == eoi) {
      sawEoi = true;
      break;
    } else {
      // A code in the table, or (after a first code) the entry about to be
      // added: the previous string and its own first index.
      bool kwkwk = haveLast && code == c.next && c.next < tableSize;
      if (code >= c.next && !kwkwk) return imageDataError(platform::error("lzw: invalid code"));
      n = t.length[code];
      if (n > total - p) return platform::error("gif: too much image data");
      if (p + n > room) {
        o = grow(out, p + n, total, p, t, eoi + 1, haveLast ? c.next + 1 : c.next);
        if (o == nullptr) return outOfMemory();
        room = out.capacity() - slack;
      }
      const uint8_t* src = reinterpret_cast<const uint8_t*>(t.at[code]);
      if (kwkwk) {
        copyRun(o + p, src, n - 1);
        o[p + n - 1] = src[0];
      } else {
        copyRun(o + p, src, n);
      }
    }
    if (haveLast) commitEntry(c);
    t.at[c.next] = reinterpret_cast<uintptr_t>(o + p);
    t.length[c.next] = static_cast<uint32_t>(n + 1);
    c.p = p + n;
    haveLast = true;
    size_t limit = std::min(room, total);
    fastEnd = limit > tableSize ? limit - tableSize : 0;
  }

  if (c.p < total) {
    if (blocks.err() && !reader::isEof(*blocks.err())) return imageDataError(*blocks.err());
    return platform::error("gif: not enough image data");
  }
  out.setSize(total);
  if (!sawEoi) {
    if (blocks.err()) return imageDataError(*blocks.err());
  } else if (auto e = readTail(blocks, c.pos == len && c.nbits < 8)) {
    return e;
  }
  if (beyondColours) return platform::error("gif: invalid pixel value");
  return std::nullopt;
}

}  // namespace gif

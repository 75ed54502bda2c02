// Quantisation, DC prediction and Huffman coding of 8 x 8 blocks, and the
// bit packing of the scan (T.81 F.1.2).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "output_buffer.h"
#include "quantise.h"
#include "tables.h"

namespace jpeg {

// Packs codes most significant bit first, stuffing 0x00 after each 0xFF.
// A copy carries the pending bits: the block coder works on a local copy,
// whose state stays in registers, and hands it back at the end.
class bitWriter {
 public:
  explicit bitWriter(outputBuffer& out) : out_(&out) {}

  // value holds `length` bits, length at most 27.
  // Whether a word is full is hard to predict, so the word is stored
  // either way and the count of written bytes moves only when it is;
  // only a word holding 0xFF takes a branch.
  void put(uint32_t value, int length) {
    acc_ = (acc_ << length) | value;
    bits_ += length;
    uint32_t full = bits_ >= 32;
    uint32_t word = static_cast<uint32_t>(acc_ >> ((bits_ - 32) & 63));
    uint32_t inv = ~word;
    if (full & (((inv - 0x01010101u) & ~inv & 0x80808080u) != 0)) {
      flushWord();
      return;
    }
    uint32_t big = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
    std::memcpy(out_->cursor(), &big, 4);
    bits_ -= static_cast<int>(32 * full);
    out_->commit(4 * full);
  }

  // Completes a partial byte with 1-bits and writes what is pending.
  void finish() {
    int pad = (8 - bits_ % 8) % 8;
    if (pad) put((1u << pad) - 1, pad);
    while (bits_ >= 8) {
      bits_ -= 8;
      uint8_t* p = out_->cursor();
      p[0] = static_cast<uint8_t>(acc_ >> bits_);
      size_t n = 1;
      if (p[0] == 0xFF) p[n++] = 0;
      out_->commit(n);
    }
  }

 private:
  void flushWord() {
    bits_ -= 32;
    uint32_t word = static_cast<uint32_t>(acc_ >> bits_);
    uint8_t* p = out_->cursor();
    uint32_t inv = ~word;
    size_t n = 0;
    if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
      uint32_t big = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
      std::memcpy(p, &big, 4);
      n = 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t b = static_cast<uint8_t>(word >> shift);
        p[n++] = b;
        if (b == 0xFF) p[n++] = 0;
      }
    }
    out_->commit(n);
  }

  outputBuffer* out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// The tables and DC predictor of one component.
struct componentCoder {
  const quantTable* quant;
  const huffmanLookup* dc;
  const huffmanLookup* ac;
  int32_t predictor = 0;
};

// The size category of v is the bit length of its magnitude; a negative
// value sends the low bits of v - 1 (T.81 F.1.2.1 and F.1.2.2). Both come
// out without a branch: sign is 0 or -1.
inline void putValue(bitWriter& bits, const huffmanCode& code, int32_t v, int size) {
  int32_t sign = v >> 31;
  uint32_t extra = static_cast<uint32_t>(v + sign) & ((1u << size) - 1);
  bits.put((static_cast<uint32_t>(code.code) << size) | extra, code.length + size);
}

inline int sizeCategory(int32_t v) {
  int32_t sign = v >> 31;
  return std::bit_width(static_cast<uint32_t>((v ^ sign) - sign));
}

// Transforms, quantises and codes one block of samples (0..255, row-major).
// The block is overwritten.
inline void codeBlock(int32_t* block, componentCoder& c, bitWriter& out) {
  alignas(16) int16_t coefficients[64];
  uint64_t nonzero = transformAndQuantise(block, *c.quant, coefficients);
  bitWriter bits = out;

  int32_t diff = coefficients[0] - c.predictor;
  c.predictor = coefficients[0];
  int size = sizeCategory(diff);
  putValue(bits, (*c.dc)[size], diff, size);

  const huffmanLookup& ac = *c.ac;
  nonzero &= ~uint64_t{1};
  int last = 0;
  while (nonzero) {
    int k = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    while (run > 15) {
      bits.put(ac[0xF0].code, ac[0xF0].length);
      run -= 16;
    }
    int32_t v = coefficients[zigzagToNatural[k]];
    int32_t sign = v >> 31;
    size = 32 - __builtin_clz(static_cast<uint32_t>((v ^ sign) - sign));  // v is nonzero
    putValue(bits, ac[run * 16 + size], v, size);
    last = k;
  }
  if (last != 63) bits.put(ac[0x00].code, ac[0x00].length);
  out = bits;
}

}  // namespace jpeg

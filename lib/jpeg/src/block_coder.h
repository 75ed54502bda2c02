// Quantisation, DC prediction and Huffman coding of 8 x 8 blocks, and the
// bit packing of the scan (T.81 F.1.2).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "fdct.h"
#include "output_buffer.h"
#include "tables.h"

namespace jpeg {

// One quantisation table: its entries in zig-zag order as DQT carries
// them, and, in row-major order, what dividing a DCT output (8 times the
// coefficient) by d = 8 x entry needs.
struct quantTable {
  std::array<uint8_t, 64> entries;
  std::array<uint32_t, 64> half;        // d / 2
  std::array<uint32_t, 64> reciprocal;  // ceil(2^32 / d)
};

quantTable newQuantTable(const std::array<uint8_t, 64>& base, int scaleFactor);

// n / d with integer division, for n < 2^21 and d = 8 x entry: with
// d < 2^11, ceil(2^32 / d) carries enough bits to be exact there.
inline uint32_t divideByEntry(uint32_t n, uint32_t reciprocal) {
  return static_cast<uint32_t>((static_cast<uint64_t>(n) * reciprocal) >> 32);
}

// Rounds c / d to the nearest integer, halves away from zero, for the
// row-major position i: (c + d/2) / d, or -((d/2 - c) / d) below zero.
inline int32_t quantise(int32_t c, const quantTable& q, int i) {
  int32_t sign = c >> 31;  // 0 or -1, so that the rounding needs no branch
  uint32_t magnitude = static_cast<uint32_t>((c ^ sign) - sign);
  int32_t quotient = static_cast<int32_t>(divideByEntry(magnitude + q.half[i], q.reciprocal[i]));
  return (quotient ^ sign) - sign;
}

// Packs codes most significant bit first, stuffing 0x00 after each 0xFF.
class bitWriter {
 public:
  explicit bitWriter(outputBuffer& out) : out_(out) {}

  // value holds `length` bits, length at most 27.
  void put(uint32_t value, int length) {
    acc_ = (acc_ << length) | value;
    bits_ += length;
    if (bits_ >= 32) flushWord();
  }

  // Completes a partial byte with 1-bits and writes what is pending.
  void finish() {
    int pad = (8 - bits_ % 8) % 8;
    if (pad) put((1u << pad) - 1, pad);
    while (bits_ >= 8) {
      bits_ -= 8;
      uint8_t* p = out_.cursor();
      p[0] = static_cast<uint8_t>(acc_ >> bits_);
      size_t n = 1;
      if (p[0] == 0xFF) p[n++] = 0;
      out_.commit(n);
    }
  }

 private:
  void flushWord() {
    bits_ -= 32;
    uint32_t word = static_cast<uint32_t>(acc_ >> bits_);
    uint8_t* p = out_.cursor();
    uint32_t inv = ~word;
    size_t n = 0;
    if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
      p[0] = static_cast<uint8_t>(word >> 24);
      p[1] = static_cast<uint8_t>(word >> 16);
      p[2] = static_cast<uint8_t>(word >> 8);
      p[3] = static_cast<uint8_t>(word);
      n = 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t b = static_cast<uint8_t>(word >> shift);
        p[n++] = b;
        if (b == 0xFF) p[n++] = 0;
      }
    }
    out_.commit(n);
  }

  outputBuffer& out_;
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

// Transforms, quantises and codes one block of samples (0..255, row-major).
// The block is overwritten.
inline void codeBlock(int32_t* block, componentCoder& c, bitWriter& bits) {
  forwardDct(block);
  for (int i = 0; i < 64; ++i) block[i] = quantise(block[i], *c.quant, i);
  int32_t zz[64];
  uint64_t nonzero = 0;
  for (int k = 0; k < 64; ++k) {
    int32_t v = block[zigzagToNatural[k]];
    zz[k] = v;
    nonzero |= static_cast<uint64_t>(v != 0) << k;
  }

  // The size category is the bit length of the magnitude; a negative value
  // sends the low bits of value - 1 (T.81 F.1.2.1 and F.1.2.2).
  auto send = [&bits](const huffmanCode& code, int32_t v, int size) {
    uint32_t extra = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    bits.put((static_cast<uint32_t>(code.code) << size) | extra, code.length + size);
  };

  int32_t diff = zz[0] - c.predictor;
  c.predictor = zz[0];
  int size = std::bit_width(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  send((*c.dc)[size], diff, size);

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
    int32_t v = zz[k];
    size = std::bit_width(static_cast<uint32_t>(v < 0 ? -v : v));
    send(ac[run * 16 + size], v, size);
    last = k;
  }
  if (last != 63) bits.put(ac[0x00].code, ac[0x00].length);
}

}  // namespace jpeg

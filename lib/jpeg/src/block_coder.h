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

  // value holds `length` bits, length at most 32.
  // The pending bits fill a 64-bit word from the bottom; a put that
  // overflows it completes the word with its top bits, writes the word and
  // keeps all of value, whose bits already written lie above the pending
  // ones and leave the word before it is next written.
  void put(uint32_t value, int length) {
    free_ -= length;
    if (free_ >= 0) {
      acc_ = (acc_ << length) | value;
      return;
    }
    writeWord((acc_ << (length + free_)) | (uint64_t{value} >> -free_));
    acc_ = value;
    free_ += 64;
  }

  void put(const huffmanPut& code) { put(code.bits, code.length); }

  // Completes a partial byte with 1-bits and writes what is pending.
  void finish() {
    int pad = (64 - free_) % 8 ? 8 - (64 - free_) % 8 : 0;
    if (pad) put((1u << pad) - 1, pad);
    for (int pending = 64 - free_; pending > 0; pending -= 8) {
      uint8_t* p = out_->cursor();
      p[0] = static_cast<uint8_t>(acc_ >> (pending - 8));
      p[1] = 0;
      out_->commit(p[0] == 0xFF ? 2 : 1);
    }
    free_ = 64;
  }

 private:
  // Writes the eight bytes of word, first the most significant. Only a
  // word holding a 0xFF byte (~word then holds a zero byte) is written a
  // byte at a time.
  void writeWord(uint64_t word) {
    uint8_t* p = out_->cursor();
    uint64_t inv = ~word;
    if (((inv - 0x0101010101010101u) & word & 0x8080808080808080u) == 0) {
      uint64_t big = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
      std::memcpy(p, &big, 8);
      out_->commit(8);
      return;
    }
    size_t n = 0;
    for (int shift = 56; shift >= 0; shift -= 8) {
      uint8_t b = static_cast<uint8_t>(word >> shift);
      p[n++] = b;
      if (b == 0xFF) p[n++] = 0;
    }
    out_->commit(n);
  }

  outputBuffer* out_;
  uint64_t acc_ = 0;
  int free_ = 64;
};

// The tables and DC predictor of one component.
struct componentCoder {
  const quantTable* quant;
  const huffmanLookup* dc;
  const huffmanLookup* ac;
  int32_t predictor = 0;
};

// The size category of a value is the bit length of its magnitude, and
// the extra bits after its code are its low bits, or those of value - 1
// when it is negative (T.81 F.1.2.1 and F.1.2.2).
inline int sizeCategory(uint32_t magnitude) { return std::bit_width(magnitude); }

// Writes code and then the low bits of extra that its size category asks for.
inline void putCoded(bitWriter& bits, const huffmanPut& code, uint32_t extra) {
  bits.put(code.bits | (extra & code.extraMask), code.length);
}

// Codes one quantised block whose nonzero coefficients are the zig-zag
// positions set in nonzero.
inline void codeQuantised(const quantisedBlock& q, uint64_t nonzero, componentCoder& c, bitWriter& out) {
  bitWriter bits = out;

  int32_t dc = q.value(0);
  int32_t diff = dc - c.predictor;
  c.predictor = dc;
  int32_t sign = diff >> 31;  // 0 or -1, so that neither needs a branch
  putCoded(bits, (*c.dc)[sizeCategory(static_cast<uint32_t>((diff ^ sign) - sign))],
           static_cast<uint32_t>(diff + sign));

  const huffmanLookup& ac = *c.ac;
  nonzero &= ~uint64_t{1};
  unsigned next = 1;  // the zig-zag position after the last one coded
  while (nonzero) {
    unsigned k = static_cast<unsigned>(std::countr_zero(nonzero));
    nonzero &= nonzero - 1;
    unsigned run = k - next;
    next = k + 1;
    while (run > 15) {
      bits.put(ac[0xF0]);
      run -= 16;
    }
    unsigned i = zigzagToNatural[k];
    putCoded(bits, ac[run * 16 + q.size[i]], q.extra[i]);
  }
  if (next != 64) bits.put(ac[0x00]);
  out = bits;
}

// Transforms, quantises and codes the 8 x 8 samples whose rows start at
// rows[0..7].
inline void codeBlock(const uint8_t* const* rows, componentCoder& c, bitWriter& out) {
  quantisedBlock q;
  uint64_t nonzero = transformAndQuantise(rows, *c.quant, q);
  codeQuantised(q, nonzero, c, out);
}

// The same for two blocks in turn, first the one of rowsA; a and b share
// one quantisation table.
inline void codeBlocks(const uint8_t* const* rowsA, componentCoder& a, const uint8_t* const* rowsB, componentCoder& b,
                       bitWriter& out) {
  quantisedBlock qa, qb;
  uint64_t nonzero[2];
  transformAndQuantisePair(rowsA, rowsB, *a.quant, qa, qb, nonzero);
  codeQuantised(qa, nonzero[0], a, out);
  codeQuantised(qb, nonzero[1], b, out);
}

}  // namespace jpeg

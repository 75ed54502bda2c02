// Fixed tables of the baseline encoder: zig-zag order, the T.81 Annex K
// quantisation and Huffman tables, and the canonical codes derived from them.
#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// zigzagToNatural[k] is the row-major index of zig-zag position k (T.81
// Figure A.6).
inline constexpr std::array<uint8_t, 64> zigzagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// zigzagBits[b][x] has bit k set for each zig-zag position k whose
// row-major index is 8b + i with bit i of x set: it turns a row-major bit
// mask into the zig-zag one, a byte at a time.
extern const std::array<std::array<uint64_t, 256>, 8> zigzagBits;

// The zig-zag mask of the row-major mask natural.
inline uint64_t toZigzagMask(uint64_t natural) {
  uint64_t out = 0;
  for (int b = 0; b < 8; ++b) out |= zigzagBits[b][(natural >> (8 * b)) & 0xFF];
  return out;
}

// T.81 Tables K.1 (luminance) and K.2 (chrominance), in zig-zag order.
extern const std::array<uint8_t, 64> baseLuminanceQuant;
extern const std::array<uint8_t, 64> baseChrominanceQuant;

// One Huffman table as DHT carries it: the counts of codes of each length
// from 1 to 16 bits, then the symbol values in code order.
struct huffmanTable {
  std::array<uint8_t, 16> counts;
  const uint8_t* values;
  int valueCount;
};

enum huffmanTableId { dcLuminance, acLuminance, dcChrominance, acChrominance };

// Tables K.3, K.5, K.4 and K.6, indexed by huffmanTableId.
extern const std::array<huffmanTable, 4> huffmanTables;

// What one put writes for a symbol: its code followed by the extra bits
// of the symbol's size category, the low four bits of the symbol (T.81
// F.1.2.1 and F.1.2.2). bits is the code shifted left by that size, length
// the code's length plus the size, and extraMask keeps the low size bits
// of the value that follows the code. A symbol the table lacks has a code
// of length 0, so only its extra bits would be written.
struct huffmanPut {
  uint32_t bits;
  uint16_t length;
  uint16_t extraMask;
};

using huffmanLookup = std::array<huffmanPut, 256>;

// The canonical codes of T.81 Annex C for the four tables, indexed by
// symbol. Derived on first use (thread-safe) and read-only afterwards.
const std::array<huffmanLookup, 4>& huffmanCodes();

}  // namespace jpeg

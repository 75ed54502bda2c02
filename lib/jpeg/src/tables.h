// Fixed tables of the baseline encoder: zig-zag order, the T.81 Annex K
// quantisation and Huffman tables, and the canonical codes derived from them.
#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// zigzagToNatural[k] is the row-major index of zig-zag position k (T.81
// Figure A.6).
extern const std::array<uint8_t, 64> zigzagToNatural;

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

// A code and its length in bits; length 0 marks a symbol the table lacks.
struct huffmanCode {
  uint16_t code;
  uint8_t length;
};

using huffmanLookup = std::array<huffmanCode, 256>;

// The canonical codes of T.81 Annex C for the four tables, indexed by
// symbol. Derived on first use (thread-safe) and read-only afterwards.
const std::array<huffmanLookup, 4>& huffmanCodes();

}  // namespace jpeg

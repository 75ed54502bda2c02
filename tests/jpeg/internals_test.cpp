// The arithmetic and the buffer behind the stream, checked on their own.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "block_coder.h"
#include "fdct.h"
#include "output_buffer.h"
#include "quantise.h"
#include "tables.h"
#include "test_support.h"

namespace {

// With scale factor 100 each table entry stays as given, and the divisor is 8 × entry because the
// forward transform's output is eight times the true coefficient. Every coefficient in ±2^17 must
// round halves away from zero. For entry 1, d = 8, so 4 → 1, 3 → 0 and −4 → −1.
TEST(jpegInternals, quantiseRoundsHalvesAwayFromZero) {
  std::array<uint8_t, 64> base{};
  for (int entry = 1; entry <= 255; ++entry) {
    base.fill(static_cast<uint8_t>(entry));
    jpeg::quantTable q = jpeg::newQuantTable(base, 100);
    const int32_t d = 8 * entry;
    for (int32_t c = -(1 << 17); c <= (1 << 17); ++c) {
      int32_t want = c >= 0 ? (c + d / 2) / d : -((d / 2 - c) / d);
      if (jpeg::quantise(c, q, 0) != want) {
        FAIL() << "entry " << entry << " coefficient " << c;
      }
    }
  }
}

TEST(jpegInternals, forwardDctIsEightTimesTheTrueDct) {
  uint32_t seed = 12345;
  double worst = 0;
  for (int round = 0; round < 3000; ++round) {
    int32_t block[64];
    double in[64];
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Alternate noise, extremes and flat blocks.
      int v = round % 3 == 0 ? static_cast<int>(seed >> 24) : round % 3 == 1 ? ((seed >> 31) ? 255 : 0) : 200;
      // The reference input is shifted down by 128, so the comparison holds only if forwardDct
      // applies that shift to the raw samples itself.
      block[i] = v;
      in[i] = v - 128.0;
    }
    int32_t portable[64];
    std::copy(block, block + 64, portable);
    jpeg::forwardDct(block);
    // The vector form, where built, must agree to the last bit.
    jpeg::forwardDctPortable(portable);
    ASSERT_TRUE(std::equal(block, block + 64, portable)) << "round " << round;
    // The floating-point reference is costly, so only the first 300 rounds (100 of each pattern)
    // are checked against it. All 3000 rounds compare the two integer forms.
    if (round >= 300) continue;
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += in[y * 8 + x] * std::cos((2 * x + 1) * v * std::numbers::pi / 16) * std::cos((2 * y + 1) * u * std::numbers::pi / 16);
        double cu = u == 0 ? (1 / std::numbers::sqrt2) : 1, cv = v == 0 ? (1 / std::numbers::sqrt2) : 1;
        // 0.25·cu·cv·sum is the orthonormal 2-D DCT-II; times 8 it is the scale the integer
        // transform is expected to produce.
        double want = 8 * 0.25 * cu * cv * sum;
        worst = std::max(worst, std::abs(block[u * 8 + v] - want));
      }
    }
  }
  // Within one unit of the unscaled coefficient.
  EXPECT_LT(worst, 8.0);
}

// The lane divisor 8 × entry is applied as two 16-bit multiply-and-shift steps. Clearing the low
// three bits of n loses nothing because the divisor is a multiple of 8: for entry 3, d = 24, both
// 47 and 40 give 1.
TEST(jpegInternals, laneDivisionIsExactForEveryEntry) {
  std::array<uint8_t, 64> base{};
  for (int entry = 1; entry <= 255; ++entry) {
    base.fill(static_cast<uint8_t>(entry));
    jpeg::quantTable q = jpeg::newQuantTable(base, 100);
    // lanesHalf is d / 2, the rounding bias.
    ASSERT_EQ(q.lanesHalf[0], 4 * entry);
    const uint32_t d = 8 * entry, r = q.lanesReciprocal[0], scale = q.lanesScale[0];
    for (uint32_t n = 0; n < (1u << 16); ++n) {
      uint32_t got = ((((n & ~7u) * r) >> 16) * scale) >> 16;
      if (got != n / d) FAIL() << "entry " << entry << " n " << n;
    }
  }
}

// The fused transform and quantisation, vector forms where built, against
// the portable transform followed by quantise, at every quality.
TEST(jpegInternals, transformAndQuantiseMatchesTheSteps) {
  uint32_t seed = 777;
  for (int quality = 1; quality <= 100; ++quality) {
    // This is the usual quality-to-scale mapping: quality 25 gives 200, 50 gives 100, 95 gives 10.
    int scaleFactor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (const auto* base : {&jpeg::baseLuminanceQuant, &jpeg::baseChrominanceQuant}) {
      jpeg::quantTable q = jpeg::newQuantTable(*base, scaleFactor);
      for (int round = 0; round < 60; ++round) {
        uint8_t block[64];
        int32_t steps[64];
        for (int i = 0; i < 64; ++i) {
          seed = seed * 1664525u + 1013904223u;
          int kind = round % 4;
          // The four patterns are noise, extremes, a gentle horizontal ramp with up to 3 of noise,
          // and a one-pixel checkerboard where the parity of column plus row picks 0 or 255.
          block[i] = kind == 0   ? static_cast<int>(seed >> 24)
                     : kind == 1 ? ((seed >> 31) ? 255 : 0)
                     : kind == 2 ? 100 + (i % 8) * 3 + static_cast<int>((seed >> 30))
                                 : ((i + i / 8) % 2 ? 255 : 0);
        }
        // steps feeds the step-by-step reference: forwardDctPortable, then quantise on each
        // coefficient.
        std::copy(block, block + 64, steps);
        const uint8_t* rows[8];
        for (int r = 0; r < 8; ++r) rows[r] = block + r * 8;
        jpeg::quantisedBlock got, want;
        uint64_t gotMask = jpeg::transformAndQuantise(rows, q, got);
        uint64_t portableMask = jpeg::transformAndQuantisePortable(rows, q, want);
        jpeg::forwardDctPortable(steps);
        uint64_t wantMask = 0;
        // k walks zigzag order, so bit k of the mask marks the k-th coefficient in zigzag order,
        // not in natural order.
        for (int k = 0; k < 64; ++k) {
          int i = jpeg::zigzagToNatural[k];
          int32_t v = jpeg::quantise(steps[i], q, i);
          SCOPED_TRACE("quality " + std::to_string(quality) + " round " + std::to_string(round) + " index " +
                       std::to_string(i));
          for (const auto* b : {&got, &want}) {
            ASSERT_EQ(b->value(i), v);
            ASSERT_EQ(b->size[i], std::bit_width(static_cast<uint32_t>(std::abs(v))));
            // The low bits of v, or of v - 1 below zero.
            if (v != 0) {
              // For v = −5 the size is 3 and v − 1 = −6, whose low three bits 010 are the
              // magnitude bits JPEG stores for a negative value.
              ASSERT_EQ(b->extra[i] & 0x7FF, static_cast<uint32_t>(v < 0 ? v - 1 : v) & 0x7FF);
            }
          }
          // Beyond those 11 bits, the whole extra word must still match between the vector and
          // portable forms.
          ASSERT_EQ(got.extra[i], want.extra[i]);
          wantMask |= static_cast<uint64_t>(v != 0) << k;
        }
        ASSERT_EQ(gotMask, wantMask) << "quality " << quality << " round " << round;
        ASSERT_EQ(portableMask, wantMask) << "quality " << quality << " round " << round;

        // Two blocks at once (AVX2 where the processor has it): this one
        // and one of its samples shuffled, with other coefficients.
        uint8_t shuffled[64];
        const uint8_t* other[8];
        // 29 is odd, so (i·29 + round) mod 64 is a permutation and every sample of block appears
        // exactly once in shuffled.
        for (int i = 0; i < 64; ++i) shuffled[i] = block[(i * 29 + round) % 64];
        for (int r = 0; r < 8; ++r) other[r] = shuffled + r * 8;
        jpeg::quantisedBlock pairA, pairB, wantB;
        uint64_t pairMasks[2];
        jpeg::transformAndQuantisePair(rows, other, q, pairA, pairB, pairMasks);
        uint64_t wantMaskB = jpeg::transformAndQuantisePortable(other, q, wantB);
        auto same = [](const jpeg::quantisedBlock& x, const jpeg::quantisedBlock& y) {
          return std::equal(x.size, x.size + 64, y.size) && std::equal(x.extra, x.extra + 64, y.extra);
        };
        ASSERT_TRUE(same(pairA, want)) << "quality " << quality << " round " << round;
        ASSERT_TRUE(same(pairB, wantB)) << "quality " << quality << " round " << round;
        ASSERT_EQ(pairMasks[0], wantMask) << "quality " << quality << " round " << round;
        ASSERT_EQ(pairMasks[1], wantMaskB) << "quality " << quality << " round " << round;
      }
    }
  }
}

// Bytes reach the sink only in 4,096-byte writes until finish sends the remainder. 10,000 bytes
// give 4,096, 4,096 and 1,808 whatever the piece size, and zero bytes give no write at all.
TEST(jpegInternals, bufferWritesWholeChunksThenTheRest) {
  struct chunkCase {
    size_t total, piece;
    std::vector<size_t> writes;
  } cases[] = {
      {10000, 1, {4096, 4096, 1808}}, {10000, 589, {4096, 4096, 1808}}, {8192, 1, {4096, 4096}},
      {8192, 8192, {4096, 4096}},     {4097, 3, {4096, 1}},              {1, 1, {1}},
      {0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " in pieces of " + std::to_string(c.piece));
    jpegtest::recordingSink sink;
    std::vector<uint8_t> data(c.total);
    // Multiplying by 31 makes neighbouring bytes differ, so any loss or reordering shows in
    // sink.bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    {
      jpeg::outputBuffer out(sink);
      // The last piece is cut to what remains: 10,000 in pieces of 589 ends with 576.
      for (size_t at = 0; at < data.size(); at += c.piece) {
        out.put(std::span<const uint8_t>(data).subspan(at, std::min(c.piece, data.size() - at)));
      }
      out.finish();
      EXPECT_FALSE(out.error().has_value());
    }
    // These are checked after the buffer's scope ends, so a write made on destruction would show
    // here too.
    EXPECT_EQ(sink.writes, c.writes);
    EXPECT_EQ(sink.bytes, data);
  }
}

// Padding fills the last byte with 1 bits, and each 0xFF written, from data or padding, is
// followed by 0x00. Three bits 101 pad to 0xBF, and seven 1 bits pad to 0xFF plus a stuffed zero.
// In the 68-bit case, the last four 1s of 0xFFFFF, then 101, then one pad bit give 0xFB.
TEST(jpegInternals, bitWriterStuffsAndPadsWithOnes) {
  struct bitsCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> puts;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing pending", {}, {}},
      {"three bits padded", {{0b101, 3}}, {0xBF}},
      {"ff gets a zero", {{0xFF, 8}, {0x12, 8}}, {0xFF, 0x00, 0x12}},
      {"ff inside a word", {{0x12FF34, 24}, {0xFF, 8}, {1, 1}}, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0x00}},
      {"padding makes ff", {{0x7F, 7}}, {0xFF, 0x00}},
      // Past 64 pending bits a word is written and the rest carries on.
      {"a code across a word with ff",
       {{0xABCDEF, 24}, {0x123456, 24}, {0xFFFFF, 20}, {0x5, 3}},
       {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0xFF, 0x00, 0xFF, 0x00, 0xFB}},
      {"a full word, then one bit",
       {{0x01234567, 32}, {0x89ABCDEF, 32}, {0, 1}},
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jpegtest::recordingSink sink;
    jpeg::outputBuffer out(sink);
    jpeg::bitWriter bits(out);
    for (auto [v, n] : c.puts) bits.put(v, n);
    // bits.finish comes first so its padded byte is in out before out.finish passes everything on.
    bits.finish();
    out.finish();
    EXPECT_EQ(sink.bytes, c.bytes);
  }
}

}  // namespace

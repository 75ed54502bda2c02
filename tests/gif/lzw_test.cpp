// The LZW code stream: width growth, the full table, runs and interlacing,
// checked by round trips through a plain reference encoder.
#include <gtest/gtest.h>

#include <random>

#include "gif_builder.h"

using namespace giftest;

namespace {

// The result is the same for the same seed on every run, and each value is below colours.
bytes noise(size_t n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& v : b) v = uint8_t(rng() % colours);
  return b;
}

// A one-image file of w x h pixels with a global table of 2^(bits+1) colours.
bytes oneImage(int w, int h, int bits, const bytes& codesData, bool interlaced = false) {
  // Joins the header, a descriptor at 0,0 covering the whole w x h with no local table, the given
  // image data, and the trailer byte 0x3B.
  return cat({header(w, h, bits), descriptor(0, 0, w, h, -1, interlaced), codesData, {0x3B}});
}

}  // namespace

TEST(lzw, roundTrips) {
  struct roundTrip {
    const char* name;
    int w, h, minCodeSize;
    bytes pix;
    lzwPlan plan;
  };
  // Shared by the kept-full cases. A case given {} takes the plan's defaults.
  const lzwPlan keptFull{true, -1, {}, true};
  // 300 x 7 = 2100 pixels whose values cycle through 0..255, so every index appears and the
  // pattern repeats a little over eight times.
  bytes ramp(300 * 7);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i % 256);
  // The last case has 2100 x 2100 = 4,410,000 pixels, which is more than 4 MiB (4,194,304 bytes).
  const roundTrip cases[] = {
      {"one pixel", 1, 1, 2, {3}, {}},
      {"a run of one index, each code the entry just being made", 97, 31, 2, bytes(97 * 31, 1), {}},
      {"noise that fills the table, cleared when full", 211, 173, 8, noise(211 * 173, 256, 1), {}},
      {"noise that fills the table, cleared right after the last entry", 211, 173, 8, noise(211 * 173, 256, 6),
       {true, 0, {}, true}},
      {"noise that fills the table, cleared three codes later", 211, 173, 8, noise(211 * 173, 256, 7),
       {true, 3, {}, true}},
      {"noise that fills the table, kept full", 211, 173, 8, noise(211 * 173, 256, 2), keptFull},
      {"few colours, kept full", 256, 200, 2, noise(256 * 200, 3, 3), keptFull},
      {"no clear code first, clears inside runs and after the last pixel", 90, 40, 3,
       bytes(90 * 40, 5), {false, 1, {0, 7, 7, 1000, 3600}, true}},
      {"seven bit codes", 63, 65, 7, noise(63 * 65, 128, 4), {}},
      {"a ramp", 300, 7, 8, ramp, {}},
      // Past the first 4 MiB the frame's storage grows while codes still
      // refer to strings written before.
      {"a frame whose storage grows", 2100, 2100, 2, noise(2100 * 2100, 4, 5), keptFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The global table holds 2^(bits+1) = 2^minCodeSize colours, for example 256 for minCodeSize
    // 8. Every case's pixel values stay below that count.
    int bits = c.minCodeSize - 1;
    bytes data{uint8_t(c.minCodeSize)};
    // The reference encoder turns the pixels into codes. These are packed into bits and split into
    // sub-blocks after the minimum code size byte.
    bytes blocks = subBlocks(packCodes(c.minCodeSize, lzwCodes(c.minCodeSize, c.pix, c.plan)));
    data.insert(data.end(), blocks.begin(), blocks.end());
    auto r = decodeBytes(oneImage(c.w, c.h, bits, data));
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r.value().frames.size(), 1u);
    // The whole w x h buffer is compared in row order, so one wrong pixel fails the case.
    EXPECT_TRUE(pixelsOf(r.value().frames[0]) == c.pix);
  }
}

TEST(lzw, interlacedRowsComeBackInDisplayOrder) {
  // Heights below and above 8 exercise GIF's four interlace passes, including cases where some
  // passes are empty; with h = 1 only row 0 exists, and it belongs to the first pass.
  for (int h : {1, 2, 3, 5, 8, 9, 17, 30}) {
    SCOPED_TRACE(h);
    const int w = 5;
    bytes display(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) display[size_t(y) * w + x] = uint8_t((y * 3 + x) % 8);
    auto r = decodeBytes(oneImage(w, h, 2, imageData(3, interlaced(display, w, h)), true));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_TRUE(pixelsOf(r.value().frames[0]) == display);
  }
}

TEST(lzw, readsThroughShortReadsAndSmallSubBlocks) {
  bytes pix = noise(40 * 30, 16, 9);
  bytes data{4};
  // The 1 passed to subBlocks and the 3 passed to memorySource give the small sub-blocks and short
  // reads that the test name refers to.
  bytes blocks = subBlocks(packCodes(4, lzwCodes(4, pix)), 1);
  data.insert(data.end(), blocks.begin(), blocks.end());
  memorySource src(oneImage(40, 30, 3, data), 3);
  auto r = gif::decodeAll(src);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(pixelsOf(r.value().frames[0]) == pix);
}

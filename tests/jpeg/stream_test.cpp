/*
 * Encodes small generated images through a recording sink and checks the stream: segment headers
 * at fixed byte offsets, quantisation tables for each quality, 0xFF stuffing in the scan, and the
 * 4,096-byte write pattern. Further cases cover empty and oversized images, image data too short
 * for its bounds, and sinks that fail or write short, where the first failure must stop all
 * writing. A last case pins whole-stream hashes, which must come out the same under every
 * transform form the processor can run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "quantise.h"
#include "test_support.h"

namespace {

using jpegtest::encodeBytes;
using jpegtest::recordingSink;

// Returns an empty vector when the range runs past the end, so a short stream fails the comparison
// instead of being read out of bounds.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  if (from + n > v.size()) return {};
  return {v.begin() + from, v.begin() + from + n};
}

struct fixedBytes {
  size_t offset;
  std::vector<uint8_t> bytes;
};

void expectBytes(const std::vector<uint8_t>& stream, const std::vector<fixedBytes>& want) {
  for (const auto& f : want) {
    SCOPED_TRACE("offset " + std::to_string(f.offset));
    EXPECT_EQ(slice(stream, f.offset, f.bytes.size()), f.bytes);
  }
}

// Sums the 16 code-length counts of a Huffman table, which is the number of symbol bytes that
// follow: 12 for a DC table, 162 for an AC one.
int countsSum(const std::vector<uint8_t>& s, size_t at) {
  int n = 0;
  for (size_t i = 0; i < 16; ++i) n += s[at + i];
  return n;
}

// The offsets follow from the segment lengths. DQT at 2 holds two 65-byte tables (length 0x84 =
// 132), so SOF0 starts at 136. Its length 17 puts DHT at 155. DHT length 0x1A2 = 418 puts SOS at
// 575, and SOS length 12 makes the scan begin at 589.
TEST(jpegStream, threeComponentSegmentsBeforeTheScan) {
  auto m = jpegtest::makePaletted(13, 7, {0, 0}, jpegtest::textured);
  std::vector<uint8_t> s = encodeBytes(m.view, 95);
  ASSERT_GT(s.size(), 591u);
  // SOF0 gives height 7, width 13 and three components, with luma sampled 2×2 against 1×1 chroma.
  // Each DHT table opens with its class-and-id byte (0x00, 0x10, 0x01, 0x11) followed by its
  // counts.
  expectBytes(s, {
                     {0, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00}},
                     {71, {0x01}},
                     {136, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x07, 0x00, 0x0D, 0x03, 0x01, 0x22, 0x00, 0x02,
                            0x11, 0x01, 0x03, 0x11, 0x01}},
                     {155, {0xFF, 0xC4, 0x01, 0xA2, 0x00}},
                     {188, {0x10}},
                     {367, {0x01}},
                     {396, {0x11}},
                     {575, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}},
                     {s.size() - 2, {0xFF, 0xD9}},
                 });
  EXPECT_EQ(countsSum(s, 160), 12);
  EXPECT_EQ(countsSum(s, 189), 162);
  EXPECT_EQ(countsSum(s, 368), 12);
  EXPECT_EQ(countsSum(s, 397), 162);
  // The DC tables list the categories 0 to 11 in order.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(s[176 + i], i);
    EXPECT_EQ(s[384 + i], i);
  }
  // Everything before the scan, pinned (the tables are checked against
  // libjpeg-turbo's in jpeg_decode_test).
  EXPECT_EQ(jpegtest::fnv1a64(slice(s, 0, 589)), 0xa974b6d8faf7176aull);
}

// Grey still writes both quantisation tables, but SOF0 has one component and DHT (length 0xD2 =
// 210) only the two luma tables, so SOS sits at 361 and the scan starts at 371.
TEST(jpegStream, oneComponentFormForGrey) {
  auto m = jpegtest::makeGray(11, 5, {0, 0}, jpegtest::textured);
  std::vector<uint8_t> s = encodeBytes(m.view, 90);
  ASSERT_GT(s.size(), 373u);
  expectBytes(s, {
                     {0, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00}},
                     {71, {0x01}},
                     {136, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x05, 0x00, 0x0B, 0x01, 0x01, 0x11, 0x00}},
                     {149, {0xFF, 0xC4, 0x00, 0xD2, 0x00}},
                     {182, {0x10}},
                     {361, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}},
                     {s.size() - 2, {0xFF, 0xD9}},
                 });
  EXPECT_EQ(countsSum(s, 154), 12);
  EXPECT_EQ(countsSum(s, 183), 162);
}

struct quantCase {
  const char* name;
  std::optional<int> quality;
  std::vector<uint8_t> lumaHead, lumaTail, chromaHead;
  int chromaRest;  // every later chrominance entry, or -1
};

// Luma entries sit at 7 to 70, the chrominance table's id byte at 71 and its entries from 72. The
// cases expect quality outside 1 to 100 to be clamped: q1 gives every entry 0xFF and q100 every
// entry 1. No options gives the same table as q75.
TEST(jpegStream, quantisationTablesFollowTheQuality) {
  const quantCase cases[] = {
      {"q95", 95, {2, 1, 1, 1, 1, 1, 2, 1}, {0x0C, 0x09, 0x0A, 0x0A, 0x0A},
       {2, 2, 2, 2, 2, 2, 5, 3, 3, 5, 0x0A, 7, 6, 7}, 0x0A},
      {"q90", 90, {3, 2, 2, 3, 2, 2, 3, 3}, {0x18, 0x12, 0x14, 0x15, 0x14},
       {3, 4, 4, 5, 4, 5, 9, 5, 5, 9, 0x14, 0x0D, 0x0B, 0x0D}, 0x14},
      {"no options", std::nullopt, {8, 6, 6, 7, 6, 5, 8, 7}, {}, {}, -1},
      {"q75", 75, {8, 6, 6, 7, 6, 5, 8, 7}, {}, {}, -1},
      {"q50 is the base table", 50, {16, 11, 12, 14, 12, 10, 16, 14}, {120, 92, 101, 103, 99},
       {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66}, 99},
      {"q0 counts as 1", 0, std::vector<uint8_t>(64, 0xFF), {}, std::vector<uint8_t>(64, 0xFF), -1},
      {"q-40 counts as 1", -40, std::vector<uint8_t>(64, 0xFF), {}, std::vector<uint8_t>(64, 0xFF), -1},
      {"q100", 100, std::vector<uint8_t>(64, 1), {}, std::vector<uint8_t>(64, 1), -1},
      {"q250 counts as 100", 250, std::vector<uint8_t>(64, 1), {}, std::vector<uint8_t>(64, 1), -1},
  };
  // A 3×3 grey image is enough, since only table bytes before SOF0 are read.
  auto m = jpegtest::makeGray(3, 3, {0, 0}, jpegtest::textured);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> s = encodeBytes(m.view, c.quality);
    ASSERT_GT(s.size(), 136u);
    EXPECT_EQ(slice(s, 7, c.lumaHead.size()), c.lumaHead);
    EXPECT_EQ(slice(s, 71 - c.lumaTail.size(), c.lumaTail.size()), c.lumaTail);
    EXPECT_EQ(slice(s, 72, c.chromaHead.size()), c.chromaHead);
    if (c.chromaRest >= 0) {
      for (size_t k = c.chromaHead.size(); k < 64; ++k) EXPECT_EQ(s[72 + k], c.chromaRest) << "entry " << k;
    }
  }
}

// With no pixels the stream is the full set of headers followed directly by EOI, sent in one
// write: 589 + 2 = 591 bytes for colour and 371 + 2 = 373 for grey.
TEST(jpegStream, emptyImagesHaveHeadersAndEoiOnly) {
  auto flat = jpegtest::makePaletted(0, 5, {10, 20}, jpegtest::textured);
  auto planar = jpegtest::makeYcbcr(5, 0, jpeg::subsampling::ratio420, {0, 0}, jpegtest::textured);
  auto gray = jpegtest::makeGray(0, 0, {0, 0}, jpegtest::textured);
  // Inverted bounds hold no pixels either.
  jpeg::grayImage inverted{{}, 0, {{9, 9}, {3, 4}}};
  struct emptyCase {
    const char* name;
    jpeg::image m;
    size_t length;
    std::vector<uint8_t> heightAndWidth;
  } cases[] = {
      {"zero width", flat.view, 591, {0, 5, 0, 0}},
      {"zero height", planar.view, 591, {0, 0, 0, 5}},
      {"grey 0 x 0", gray.view, 373, {0, 0, 0, 0}},
      {"inverted bounds", inverted, 373, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSink sink;
    jpeg::options o{90};
    EXPECT_FALSE(jpeg::encode(sink, c.m, &o).has_value());
    ASSERT_EQ(sink.bytes.size(), c.length);
    EXPECT_EQ(sink.writes, std::vector<size_t>{c.length});
    // Offset 141 holds SOF0's height and then its width, each two bytes big-endian.
    EXPECT_EQ(slice(sink.bytes, 141, 4), c.heightAndWidth);
    // The SOS header runs straight into EOI.
    EXPECT_EQ(slice(sink.bytes, c.length - 5, 5), (std::vector<uint8_t>{0x00, 0x3F, 0x00, 0xFF, 0xD9}));
  }
}

// A noisy image whose stream runs over several 4,096-byte chunks.
jpegtest::ownedYcbcr noisyImage() {
  return jpegtest::makeYcbcr(160, 120, jpeg::subsampling::ratio420, {0, 0}, jpegtest::textured);
}

// Every write but the last is a full 4,096-byte chunk, and the last holds 1 to 4,096 bytes.
TEST(jpegStream, sinkSeesFullChunksAndOneLastWrite) {
  auto m = noisyImage();
  recordingSink sink;
  jpeg::options o{95};
  ASSERT_FALSE(jpeg::encode(sink, m.view, &o).has_value());
  ASSERT_GE(sink.writes.size(), 3u);
  for (size_t i = 0; i + 1 < sink.writes.size(); ++i) EXPECT_EQ(sink.writes[i], 4096u) << "write " << i;
  size_t last = sink.writes.back();
  EXPECT_GE(last, 1u);
  EXPECT_LE(last, 4096u);
  EXPECT_EQ(sink.bytes.size(), 4096 * (sink.writes.size() - 1) + last);
}

// The walk starts at the scan data at 589 and skips each 0xFF 0x00 pair. The first 0xFF with any
// other follower must be the EOI at the very end.
TEST(jpegStream, scanStuffsEveryFfAndEndsWithEoi) {
  auto m = noisyImage();
  for (int q : {100, 95, 50, 1}) {
    SCOPED_TRACE(q);
    std::vector<uint8_t> s = encodeBytes(m.view, q);
    ASSERT_GT(s.size(), 591u);
    size_t i = 589;
    while (i + 1 < s.size() && !(s[i] == 0xFF && s[i + 1] != 0x00)) i += s[i] == 0xFF ? 2 : 1;
    EXPECT_EQ(i, s.size() - 2);
    EXPECT_EQ(slice(s, i, 2), (std::vector<uint8_t>{0xFF, 0xD9}));
  }
}

struct failureCase {
  const char* name;
  int failAt, shortAt;
  size_t writes;
  const char* message;
};

// The sink fails, or takes one byte short, at a chosen write index, and writing must stop there,
// so the write count is that index plus one. A failure passes on the sink's own error with its
// system code 28, while a short write becomes "short write".
TEST(jpegStream, firstSinkFailureEndsTheWrites) {
  const failureCase cases[] = {
      {"first write fails", 0, -1, 1, "write out.jpg: no space left on device"},
      {"third write fails", 2, -1, 3, "write out.jpg: no space left on device"},
      {"short first write", -1, 0, 1, "short write"},
      {"short second write", -1, 1, 2, "short write"},
  };
  auto m = noisyImage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSink sink;
    sink.failAt = c.failAt;
    sink.shortAt = c.shortAt;
    jpeg::options o{95};
    platform::status st = jpeg::encode(sink, m.view, &o);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->text(), c.message);
    EXPECT_EQ(sink.writes.size(), c.writes);
    if (c.failAt >= 0) {
      EXPECT_EQ(st->systemCode(), 28);
    }
  }
  // A stream that fits in one chunk fails on its only write.
  auto small = jpegtest::makeGray(1, 1, {0, 0}, jpegtest::textured);
  // The whole stream fits in one chunk, so the failure hits the final flush rather than a
  // mid-stream chunk.
  recordingSink sink;
  sink.failAt = 0;
  platform::status st = jpeg::encode(sink, small.view, nullptr);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->text(), "write out.jpg: no space left on device");
  EXPECT_EQ(sink.writes.size(), 1u);
}

// Both dimensions must fit SOF0's 16-bit fields, and the size is max − min, so −5 to 65530 is
// 65535 rows. Rejections come before any write, even for images that hold no data and for bounds
// spanning 4,000,000,000, beyond int.
TEST(jpegStream, sizeLimitIs65535) {
  std::vector<uint8_t> row(65535, 77);
  std::vector<jpeg::rgba> palette(256, {200, 10, 30, 255});
  struct sizeCase {
    const char* name;
    jpeg::image m;
    const char* message;  // null: encodes
    std::vector<uint8_t> heightAndWidth;
  } cases[] = {
      {"65535 wide", jpeg::grayImage{row, 65535, {{0, 0}, {65535, 1}}}, nullptr, {0x00, 0x01, 0xFF, 0xFF}},
      {"65535 high", jpeg::palettedImage{row, 1, palette, {{-5, -5}, {-4, 65530}}}, nullptr, {0xFF, 0xFF, 0x00, 0x01}},
      {"65536 wide", jpeg::grayImage{{}, 0, {{0, 0}, {65536, 1}}}, "jpeg: image is too large to encode", {}},
      {"65536 high", jpeg::palettedImage{{}, 0, {}, {{0, 10}, {1, 65546}}}, "jpeg: image is too large to encode", {}},
      {"both huge", jpeg::ycbcrImage{{}, {}, {}, 0, 0, jpeg::subsampling::ratio420, {{-2000000000, -2000000000}, {2000000000, 2000000000}}},
       "jpeg: image is too large to encode", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSink sink;
    jpeg::options o{90};
    platform::status st = jpeg::encode(sink, c.m, &o);
    if (c.message) {
      ASSERT_TRUE(st.has_value());
      EXPECT_EQ(st->text(), c.message);
      EXPECT_TRUE(sink.writes.empty());
    } else {
      ASSERT_FALSE(st.has_value()) << st->text();
      EXPECT_EQ(slice(sink.bytes, 141, 4), c.heightAndWidth);
      EXPECT_EQ(slice(sink.bytes, sink.bytes.size() - 2, 2), (std::vector<uint8_t>{0xFF, 0xD9}));
    }
  }
}

// planar is 17×9 at (1,1) with 4:2:0 chroma. Each case breaks one thing: a Cr plane one byte
// short, 4:4:4 reading that needs full-size chroma, stride 9 needing 7·9 + 8 = 71 of 64 bytes, and
// a negative stride. Each must be refused with no write.
TEST(jpegStream, refusesPlanesShorterThanTheirBounds) {
  auto planar = jpegtest::makeYcbcr(17, 9, jpeg::subsampling::ratio420, {1, 1}, jpegtest::textured);
  auto gray = jpegtest::makeGray(8, 8, {0, 0}, jpegtest::textured);
  jpeg::ycbcrImage shortCr = planar.view;
  shortCr.cr = shortCr.cr.first(shortCr.cr.size() - 1);
  jpeg::ycbcrImage as444 = planar.view;
  as444.ratio = jpeg::subsampling::ratio444;
  jpeg::grayImage shortRows = gray.view;
  shortRows.stride = 9;
  jpeg::grayImage backwards = gray.view;
  backwards.stride = -8;
  struct coverCase {
    const char* name;
    jpeg::image m;
  } cases[] = {
      {"chroma plane one byte short", shortCr},
      {"4:2:0 planes read as 4:4:4", as444},
      {"stride past the end", shortRows},
      {"negative stride", backwards},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordingSink sink;
    platform::status st = jpeg::encode(sink, c.m, nullptr);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->text(), "jpeg: image data does not cover its bounds");
    EXPECT_TRUE(sink.writes.empty());
  }
  // The unchanged planar image encodes, so each refusal above comes from its one change.
  recordingSink sink;
  EXPECT_FALSE(jpeg::encode(sink, planar.view, nullptr).has_value());
}

// Fixed images, each kind, odd sizes and non-zero minimum points: the
// stream must be the same on every target, and with every transform form
// the processor runs.
TEST(jpegStream, sameBytesOnEveryTarget) {
  using jpeg::subsampling;
  auto p = jpegtest::makePaletted(13, 7, {10, 20}, jpegtest::textured);
  auto y420 = jpegtest::makeYcbcr(37, 23, subsampling::ratio420, {0, 0}, jpegtest::textured);
  auto y420odd = jpegtest::makeYcbcr(21, 11, subsampling::ratio420, {3, 5}, jpegtest::textured);
  auto y422 = jpegtest::makeYcbcr(19, 17, subsampling::ratio422, {0, 0}, jpegtest::textured);
  auto y444 = jpegtest::makeYcbcr(9, 14, subsampling::ratio444, {-3, 2}, jpegtest::textured);
  auto g = jpegtest::makeGray(11, 5, {0, 0}, jpegtest::textured);
  struct hashCase {
    const char* name;
    jpeg::image m;
    int quality;
    uint64_t hash;
  } cases[] = {
      {"paletted 13x7 q90", p.view, 90, 0x878cc43899963508ull},
      {"4:2:0 37x23 q95", y420.view, 95, 0xcb57772fe6600f91ull},
      {"4:2:0 21x11 at (3,5) q75", y420odd.view, 75, 0x21cc7e194f96f457ull},
      {"4:2:2 19x17 q95", y422.view, 95, 0x7bf51276ff0f1d17ull},
      {"4:4:4 9x14 at (-3,2) q50", y444.view, 50, 0x18f5523808cfeba8ull},
      {"grey 11x5 q10", g.view, 10, 0xaa119e8caa4653a6ull},
  };
  // The form in use is saved so it can be restored after the loop switches forms.
  const jpeg::transformForm fastest = jpeg::fastestForm();
  for (auto form : {jpeg::transformForm::portable, jpeg::transformForm::sse2, jpeg::transformForm::avx2}) {
    // Forms this processor cannot run make useTransformForm return false and are skipped.
    if (!jpeg::useTransformForm(form)) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", form " + std::to_string(static_cast<int>(form)));
      // Each case must give the same hash under every form, so one table of hashes covers all
      // targets.
      std::vector<uint8_t> s = encodeBytes(c.m, c.quality);
      ASSERT_FALSE(s.empty());
      uint64_t h = jpegtest::fnv1a64(s);
      EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
    }
  }
  jpeg::useTransformForm(fastest);
}

}  // namespace

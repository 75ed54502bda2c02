/*
 * Checks heif::decodeImage and heif::readExif against fixture files and against files assembled in
 * memory with the box-builder helpers. Decoded images are compared sample by sample with the
 * patterns the fixture script codes into each tile, mostly through tileMismatches. Refusals are
 * compared by their exact error text, so any change to a message has to be made here too. Input
 * reaches the reader through three kinds of source: heif::memorySource over a byte vector, a
 * platform file, and streamOnly, a byteSource that only reads forward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_builder.h"
#include "heif/heif.h"
#include "platform/files.h"

namespace {

using namespace heiftest;

// Reads the whole fixture into memory. A file that does not open leaves the stream with nothing to
// read, so the result is an empty vector rather than an exception.
bytes fixture(const std::string& name) {
  std::ifstream f(std::string(HEIF_FIXTURES) + "/" + name, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The pattern the fixture script codes, per tile; chroma at 4:2:0.
uint8_t patternY(int t, int x, int y) { return static_cast<uint8_t>((16 + 30 * t + (x + y) / 8) & 255); }
// x and y are positions inside the tile, at chroma resolution for Cb and Cr. Cb depends on the
// tile's column in a three-wide grid (t % 3) and Cr on its row (t / 3). For example, tile 4 at
// chroma x = 17 gives Cb = 64 + 24 + 2 = 90. patternY at tile 1, x = 10, y = 6 gives 16 + 30 + 2 =
// 48.
uint8_t patternCb(int t, int x, int) { return static_cast<uint8_t>(64 + 24 * (t % 3) + x / 8); }
// Rows of tiles differ by 40, so the first six tiles stay below 256 (at most 64 + 40 + y / 8).
uint8_t patternCr(int t, int, int y) { return static_cast<uint8_t>(64 + 40 * (t / 3) + y / 8); }

// The Exif block the fixtures carry: "Exif\0\0" and a TIFF with orientation 6.
const bytes exifBlock = cat({text(std::string("Exif\0\0", 6)), text(std::string("II*\0", 4)),
                             {8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}});

// Counts the samples of a w x h tile placed at (x0, y0) that differ from
// pattern t (lossless coding gives none).
int tileMismatches(const heif::decodedImage& img, int t, int x0, int y0, int w, int h) {
  // x0 and y0 are luma positions, and the chroma origin is their half, so the caller must place
  // tiles at even positions. A tile at (512, 256) has its chroma at (256, 128). Each comparison
  // adds a bool (0 or 1) to the count.
  int bad = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) bad += img.y[(y0 + y) * img.yStride + x0 + x] != patternY(t, x, y);
  }
  for (int y = 0; y < h / 2; y++) {
    for (int x = 0; x < w / 2; x++) {
      // cStride is used for both Cb and Cr, so the two chroma planes must share one layout.
      size_t i = (y0 / 2 + y) * img.cStride + x0 / 2 + x;
      bad += img.cb[i] != patternCb(t, x, y);
      bad += img.cr[i] != patternCr(t, x, y);
    }
  }
  return bad;
}

// The memorySource is local to this call and is built fresh for each decode.
platform::result<heif::decodedImage> decodeBytes(const bytes& b) {
  heif::memorySource src(b);
  return heif::decodeImage(src);
}

// Reads the fixture through platform::file instead of memory, so the reader's path for file
// sources is exercised as well.
TEST(heifDecode, singleItemFromFileMatchesSource) {
  auto f = platform::file::openRead(std::string(HEIF_FIXTURES) + "/single.heic");
  ASSERT_TRUE(f.ok());
  auto img = heif::decodeImage(f.value());
  ASSERT_TRUE(img.ok()) << img.error().text();
  const auto& m = img.value();
  EXPECT_EQ(m.bounds.min.x, 0);
  EXPECT_EQ(m.bounds.width(), 100);
  EXPECT_EQ(m.bounds.height(), 60);
  EXPECT_EQ(m.ratio, jpeg::subsampling::ratio420);
  EXPECT_EQ(tileMismatches(m, 0, 0, 0, 100, 60), 0);
  // The view must report the same luma size and stride as the decoded image it comes from.
  auto v = m.view();
  EXPECT_EQ(v.y.size(), m.y.size());
  EXPECT_EQ(v.yStride, m.yStride);
}

// A NAL unit of no bytes, in each array of the hvcC and ahead of the slice,
// carries nothing: the picture is the one without them.
TEST(heifDecode, emptyNalUnitsAreSkipped) {
  // Same size and pattern as single.heic, which shows that the empty units changed nothing.
  auto img = decodeBytes(fixture("empty-nal.heic"));
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().bounds.width(), 100);
  EXPECT_EQ(img.value().bounds.height(), 60);
  EXPECT_EQ(tileMismatches(img.value(), 0, 0, 0, 100, 60), 0);
}

// The visible extent is 700 x 500, but the planes hold the whole 3 x 2 mosaic of 256-sample tiles:
// 768 = 3 × 256 and 512 = 2 × 256. The stride is therefore the mosaic width, not the cut width.
TEST(heifDecode, gridIsPlacedAndCutToItsExtent) {
  auto img = decodeBytes(fixture("grid.heic"));
  ASSERT_TRUE(img.ok()) << img.error().text();
  const auto& m = img.value();
  EXPECT_EQ(m.bounds.width(), 700);
  EXPECT_EQ(m.bounds.height(), 500);
  EXPECT_EQ(m.yStride, 768);
  ASSERT_EQ(m.y.size(), 768u * 512u);
  for (int t = 0; t < 6; t++) {
    SCOPED_TRACE(t);
    // Tile t sits at column t % 3 and row t / 3. For example, t = 4 is checked at (256, 256).
    EXPECT_EQ(tileMismatches(m, t, (t % 3) * 256, (t / 3) * 256, 256, 256), 0);
  }
}

TEST(heifDecode, oneTileRepeatedAcrossAWideGrid) {
  auto img = decodeBytes(fixture("wide.heic"));
  ASSERT_TRUE(img.ok()) << img.error().text();
  const auto& m = img.value();
  // 65536 = 256 columns of 256 samples. Probing columns 0, 1, 128 and 255 covers both ends and the
  // middle of the row.
  EXPECT_EQ(m.bounds.width(), 65536);
  EXPECT_EQ(m.bounds.height(), 256);
  for (int column : {0, 1, 128, 255}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(tileMismatches(m, 0, column * 256, 0, 256, 256), 0);
  }
}

// 65,280 places of one tile item: the tile is decoded once, so this takes
// well under a second instead of a decode for every place.
TEST(heifDecode, oneSmallTileInEveryPlaceOfAFullGrid) {
  auto img = decodeBytes(fixture("repeated-tile.heic"));
  ASSERT_TRUE(img.ok()) << img.error().text();
  const auto& m = img.value();
  // 8192 / 32 = 256 columns and 8160 / 32 = 255 rows give the 65,280 places. Place 30000 is column
  // 48 and row 117, so it is checked at (1536, 3744). Place 65279 is the last one, at (8160,
  // 8128).
  EXPECT_EQ(m.bounds.width(), 8192);
  EXPECT_EQ(m.bounds.height(), 8160);
  for (int place : {0, 1, 255, 256, 30000, 65279}) {
    SCOPED_TRACE(place);
    EXPECT_EQ(tileMismatches(m, 0, (place % 256) * 32, (place / 256) * 32, 32, 32), 0);
  }
}

TEST(heifDecode, deepAndMonochromeStreamsBecomeEightBit) {
  // A 10-bit stream of the same picture must give the same 8-bit pattern as single.heic.
  auto deep = decodeBytes(fixture("single-10bit.heic"));
  ASSERT_TRUE(deep.ok()) << deep.error().text();
  EXPECT_EQ(tileMismatches(deep.value(), 0, 0, 0, 100, 60), 0);

  auto mono = decodeBytes(fixture("mono.heic"));
  ASSERT_TRUE(mono.ok()) << mono.error().text();
  const auto& m = mono.value();
  // A monochrome stream comes out as 4:4:4, with chroma planes of full luma size (100 × 60) filled
  // with 128. That is why the chroma is indexed here with the luma coordinates and cStride.
  EXPECT_EQ(m.ratio, jpeg::subsampling::ratio444);
  ASSERT_EQ(m.cb.size(), 100u * 60u);
  int badY = 0, badC = 0;
  for (int y = 0; y < 60; y++) {
    for (int x = 0; x < 100; x++) {
      badY += m.y[y * m.yStride + x] != patternY(0, x, y);
      badC += m.cb[y * m.cStride + x] != 128 || m.cr[y * m.cStride + x] != 128;
    }
  }
  EXPECT_EQ(badY, 0);
  EXPECT_EQ(badC, 0);
}

// The samples of deep() in the fixture script at 10 or 12 bits; plane 0 is
// luma, 1 and 2 the chroma planes at 4:2:0.
int deepSample(int depth, int plane, int x, int y) {
  // ((v % m) + m) % m wraps negative values into [0, m), because C++ % keeps the sign of v. For
  // example, at 10 bits, plane 2, x = 25, y = 14: v = 1023 − 575 − 1554 = −1106. Then −1106 % 1024
  // = −82, and adding 1024 gives 942.
  const int m = 1 << depth;
  const int a = depth == 10 ? 23 : 93, b = depth == 10 ? 37 : 151;
  const int v = plane == 0 ? 7 + x * a + y * b : plane == 1 ? m / 3 + x * b + y * a : m - 1 - x * a - y * 3 * b;
  return ((v % m) + m) % m;
}

// Coded losslessly, the fixtures' samples are deep() itself, low bits and
// all; each comes out as the nearest 8-bit value, halves up, capped at 255.
TEST(heifDecode, deepSamplesRoundToTheNearestEightBitValue) {
  const struct {
    const char* file;
    int depth;
  } cases[] = {{"deep-10bit.heic", 10}, {"deep-12bit.heic", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto img = decodeBytes(fixture(c.file));
    ASSERT_TRUE(img.ok()) << img.error().text();
    const auto& m = img.value();
    ASSERT_EQ(m.ratio, jpeg::subsampling::ratio420);
    ASSERT_EQ(m.bounds.width(), 50);
    ASSERT_EQ(m.bounds.height(), 30);
    // Adding half of the dropped range before the shift rounds halves up. At 10 bits: v = 1002
    // gives (1004 >> 2) = 251 where a plain cut gives 250. v = 1022 gives 256, which the cap
    // brings to 255.
    const int shift = c.depth - 8;
    const struct {
      const char* name;
      const platform::rawBuffer& samples;
      int stride, width, height;
    } planes[] = {{"Y", m.y, m.yStride, 50, 30}, {"Cb", m.cb, m.cStride, 25, 15}, {"Cr", m.cr, m.cStride, 25, 15}};
    for (int p = 0; p < 3; p++) {
      SCOPED_TRACE(planes[p].name);
      int bad = 0, rounded = 0;
      for (int y = 0; y < planes[p].height; y++) {
        for (int x = 0; x < planes[p].width; x++) {
          const int v = deepSample(c.depth, p, x, y);
          const int want = std::min(255, (v + (1 << (shift - 1))) >> shift);
          bad += planes[p].samples[y * planes[p].stride + x] != want;
          // Counts the samples where rounding and a plain cut of the low bits disagree, so the
          // EXPECT_GT below shows the fixture really tests rounding.
          rounded += want != v >> shift;
        }
      }
      EXPECT_EQ(bad, 0);
      // Enough samples whose rounding a cut of the low bits would miss.
      EXPECT_GT(rounded, planes[p].width * planes[p].height / 4);
    }
  }
}

// Each tile writes its whole place: luma from the picture, neutral chroma
// where the picture has none, so no sample of the mosaic is left unset.
TEST(heifDecode, monochromeTilesGetNeutralChromaInEveryPlace) {
  // The 2 × 2 grid of 100 × 60 tiles fills 200 × 120 planes, of which 190 × 110 is visible. The
  // chroma planes are full size as well.
  auto img = decodeBytes(fixture("grid-mono.heic"));
  ASSERT_TRUE(img.ok()) << img.error().text();
  const auto& m = img.value();
  EXPECT_EQ(m.ratio, jpeg::subsampling::ratio444);
  EXPECT_EQ(m.bounds.width(), 190);
  EXPECT_EQ(m.bounds.height(), 110);
  ASSERT_EQ(m.y.size(), 200u * 120u);
  ASSERT_EQ(m.cb.size(), 200u * 120u);
  int badY = 0, badC = 0;
  for (int y = 0; y < 120; y++) {
    for (int x = 0; x < 200; x++) {
      // Tiles are numbered row-major in a two-wide grid, and the pattern takes the position inside
      // the tile. For example, (150, 70) is tile 3 at (50, 10).
      const int t = (y / 60) * 2 + x / 100;
      badY += m.y[y * m.yStride + x] != patternY(t, x % 100, y % 60);
      badC += m.cb[y * m.cStride + x] != 128 || m.cr[y * m.cStride + x] != 128;
    }
  }
  EXPECT_EQ(badY, 0);
  EXPECT_EQ(badC, 0);
}

// A stream cut short inside a picture: libde265 warns, and the decode goes on
// with what it has. cut-single.heic is one 64 x 64 picture, cut-grid.heic a
// 2 x 2 grid of such tiles with tile 1 (top right) cut; in both, only the
// first row of 16 x 16 blocks of the cut picture is coded before the cut.
// That band holds the picture's noise, which is at 128 in hardly a sample
// of any plane. Where our own build of libde265 starts each picture at
// neutral grey, the rows below it come out 128 in every plane, whatever the
// heap held.
TEST(heifDecode, pictureCutShortDecodes) {
  // For cut-grid.heic the cut tile is the top-right one, so its luma starts at x = 64 and its
  // chroma at x = 32.
  const struct {
    const char* file;
    int x0, y0;  // the cut picture's place in the image
  } cases[] = {{"cut-single.heic", 0, 0}, {"cut-grid.heic", 64, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto img = decodeBytes(fixture(c.file));
    ASSERT_TRUE(img.ok()) << img.error().text();
    const auto& m = img.value();
    ASSERT_EQ(m.ratio, jpeg::subsampling::ratio420);
    const struct {
      const char* name;
      const platform::rawBuffer& samples;
      int stride, x0, y0, size;
    } planes[] = {{"Y", m.y, m.yStride, c.x0, c.y0, 64},
                  {"Cb", m.cb, m.cStride, c.x0 / 2, c.y0 / 2, 32},
                  {"Cr", m.cr, m.cStride, c.x0 / 2, c.y0 / 2, 32}};
    for (const auto& p : planes) {
      SCOPED_TRACE(p.name);
      // A quarter of the picture's height is one row of 16 × 16 blocks: 16 luma rows, or 8 chroma
      // rows at 4:2:0.
      const int band = p.size / 4;
      int greyInBand = 0, notGreyBelow = 0;
      for (int y = 0; y < p.size; y++) {
        for (int x = 0; x < p.size; x++) {
          const bool grey = p.samples[(p.y0 + y) * p.stride + p.x0 + x] == 128;
          if (y < band) {
            greyInBand += grey;
          } else {
            notGreyBelow += !grey;
          }
        }
      }
      // Fewer than one sixteenth of the band may be grey. For luma that is fewer than 16 × 64 / 16
      // = 64 of 1024 samples.
      EXPECT_LT(greyInBand, band * p.size / 16);
#if DE265_NEUTRAL_PICTURES
      // The rows below the band are checked only when the build defines DE265_NEUTRAL_PICTURES.
      // Without it, their values depend on memory that the test does not control.
      EXPECT_EQ(notGreyBelow, 0);
#endif
    }
  }
}

TEST(heifExif, blockComesFromTheFirstExifItem) {
  struct exifCase {
    const char* name;
    const char* file;
    bytes block;
  };
  // The expected block starts at "Exif\0\0". readExif therefore returns the item without its first
  // four bytes, and an item of exactly four bytes gives an empty block.
  const exifCase cases[] = {
      {"in mdat", "single.heic", exifBlock},
      {"in idat", "grid.heic", exifBlock},
      {"exactly 4 bytes", "exif-empty.heic", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes b = fixture(c.file);
    heif::memorySource src(b);
    auto exif = heif::readExif(src);
    ASSERT_TRUE(exif.ok()) << exif.error().text();
    EXPECT_EQ(exif.value(), c.block);
  }
}

// In the item-data box an extent's offset counts from the box's first byte;
// the base offset, meant for the file, plays no part there.
TEST(heifExif, itemDataOffsetsIgnoreTheBaseOffset) {
  // The iloc is version 1 with 4-byte offset, length and base-offset fields. The entry is item 2,
  // construction method 1 (idat), base offset 16, and one extent at offset 0 of length 8. The idat
  // body is 16 bytes, so adding the base offset would start the extent at its end. Without it, the
  // extent is u32(0) + "Exif", and dropping the 4-byte header leaves "Exif".
  const bytes entry = cat({u16(2), u16(1), u16(0), u32(16), u16(1), u32(0), u32(8)});
  const bytes file = cat({ftyp(), meta({iinf({infe(1, "hvc1"), infe(2, "Exif")}),
                                        fullBox("iloc", 1, 0, cat({u8(0x44), u8(0x40), u16(1), entry})),
                                        box("idat", cat({u32(0), text("Exif"), bytes(8, 0xEE)}))})});
  heif::memorySource src(file);
  auto exif = heif::readExif(src);
  ASSERT_TRUE(exif.ok()) << exif.error().text();
  EXPECT_EQ(exif.value(), text("Exif"));
}

TEST(heifExif, refusals) {
  struct refusalCase {
    const char* name;
    const char* file;
    const char* message;
  };
  // Both refusals come from readExif itself, after the box structure has parsed.
  const refusalCase cases[] = {
      {"two extents", "exif-two-extents.heic", "heif: expected 1 section, saw 2"},
      {"no Exif item", "no-exif.heic", "heif: no EXIF found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes b = fixture(c.file);
    heif::memorySource src(b);
    auto exif = heif::readExif(src);
    ASSERT_FALSE(exif.ok());
    EXPECT_EQ(exif.error().text(), c.message);
  }
}

// Defects of the box structure give the same message to both operations.
TEST(heifBoxes, refusesBadStructure) {
  struct boxCase {
    const char* name;
    bytes file;
    const char* message;
  };
  // An empty ipco is reused as the second child wherever a case needs a valid container next to
  // the box under test.
  const bytes ipco = box("ipco", {});
  // Size arithmetic in these cases: a 32-bit size of 4 is below the 8-byte header (4 − 8 = −4). A
  // 64-bit size of 10 is below its 16-byte header (10 − 16 = −6). A 64-bit size of 2^63 is refused
  // as too large. 2^63 − 1 is accepted as a size, and the read then runs out of file. An iloc size
  // byte of 0x34 asks for 3-byte offsets, which the reader rejects.
  const boxCase cases[] = {
      {"empty file", {}, "error reading \"ftyp\" box: EOF"},
      {"a JPEG file", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0},
       "error reading \"ftyp\" box: got box type \"\\x00\\x10JF\" instead"},
      {"short ftyp body", box("ftyp", text("heic")), "error parsing read \"ftyp\" box: unexpected EOF"},
      {"ftyp alone", ftyp(), "EOF"},
      {"mdat and no meta", cat({ftyp(), box("mdat", {1, 2, 3})}), "EOF"},
      {"other box before meta", cat({ftyp(), box("free", {})}),
       "error reading \"meta\" box: got box type \"free\" instead"},
      {"quoted type", cat({ftyp(), box("a\"b\\", {})}),
       "error reading \"meta\" box: got box type \"a\\\"b\\\\\" instead"},
      {"huge 64-bit size", cat({ftyp(), u32(1), text("mdat"), u64(uint64_t{1} << 63)}),
       "unexpectedly large box \"mdat\""},
      {"largest 64-bit size", cat({ftyp(), u32(1), text("mdat"), u64((uint64_t{1} << 63) - 1)}), "EOF"},
      {"size below header", cat({ftyp(), u32(4), text("meta")}),
       "Box header for \"meta\" has size 4, suggesting -4 (negative) bytes remain"},
      {"64-bit size below header", cat({ftyp(), u32(1), text("mdat"), u64(10)}),
       "Box header for \"mdat\" has size 10, suggesting -6 (negative) bytes remain"},
      {"meta without version", cat({ftyp(), box("meta", u16(0))}),
       "failed to read 4 bytes of FullBox: unexpected EOF"},
      {"infe version 3", cat({ftyp(), meta({iinf({infe(1, "hvc1", 3)})})}),
       "error parsing ItemInfoEntry in ItemInfoBox: TODO: found version 3 infe box. Only 2 is supported now."},
      {"unknown child of iinf", cat({ftyp(), meta({fullBox("iinf", 0, 0, cat({u16(1), box("free", {})}))})}),
       "error parsing ItemInfoEntry in ItemInfoBox: heif: unknown box"},
      {"empty infe", cat({ftyp(), meta({fullBox("iinf", 0, 0, cat({u16(1), box("infe", {})}))})}),
       "error parsing ItemInfoEntry in ItemInfoBox: failed to read 4 bytes of FullBox: EOF"},
      {"cut infe", cat({ftyp(), meta({fullBox("iinf", 0, 0, cat({u16(1), fullBox("infe", 2, 0, u16(1))}))})}),
       "error parsing ItemInfoEntry in ItemInfoBox: EOF"},
      {"iloc field of 3 bytes",
       cat({ftyp(), meta({fullBox("iloc", 0, 0, cat({u8(0x34), u8(0), u16(1), u16(1), u16(0), u16(1), bytes(7)}))})}),
       "invalid uintn read size"},
      {"iprp with one child", cat({ftyp(), meta({box("iprp", ipco)})}), "expect at least 2 boxes in children; got 0"},
      {"iprp starting unknown", cat({ftyp(), meta({box("iprp", cat({box("free", {}), ipco}))})}),
       "failed to parse first box, \"free\": heif: unknown box"},
      {"iprp starting with ipma", cat({ftyp(), meta({box("iprp", cat({fullBox("ipma", 0, 0, u32(0)), ipco}))})}),
       "unexpected box \"ipma\" instead of ItemPropertyContainer"},
      {"cut ispe", cat({ftyp(), meta({box("iprp", cat({box("ipco", fullBox("ispe", 0, 0, u16(1))), ipco}))})}),
       "failed to parse first box, \"ipco\": unexpected EOF"},
      {"unknown association", cat({ftyp(), meta({box("iprp", cat({ipco, box("free", {})}))})}),
       "failed to parse association box: heif: unknown box"},
      {"second ipco", cat({ftyp(), meta({box("iprp", cat({ipco, ipco}))})}),
       "unexpected box \"ipco\" instead of ItemPropertyAssociation"},
      {"pitm among the associations", cat({ftyp(), meta({box("iprp", cat({ipco, pitm(1)}))})}),
       "unexpected box \"pitm\" instead of ItemPropertyAssociation"},
      {"cut pitm among the associations", cat({ftyp(), meta({box("iprp", cat({ipco, fullBox("pitm", 0, 0, {})}))})}),
       "failed to parse association box: EOF"},
      {"ispe first", cat({ftyp(), meta({box("iprp", cat({ispe(1, 1), ipco}))})}),
       "unexpected box \"ispe\" instead of ItemPropertyContainer"},
      {"cut ipma", cat({ftyp(), meta({box("iprp", cat({ipco, fullBox("ipma", 0, 0, u32(1))}))})}),
       "failed to parse association box: EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heif::memorySource src(c.file);
    auto exif = heif::readExif(src);
    ASSERT_FALSE(exif.ok());
    EXPECT_EQ(exif.error().text(), c.message);
    // The same bytes must fail in decodeImage with the identical text, so both operations share
    // one path through the box structure.
    auto img = decodeBytes(c.file);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text(), c.message);
  }
}

// Puts the given children in a meta box after a standard ftyp.
bytes withMeta(std::initializer_list<bytes> children) { return cat({ftyp(), meta(children)}); }

TEST(heifItems, exifRefusals) {
  struct itemCase {
    const char* name;
    bytes file;
    const char* message;
  };
  // Item 1 is the picture and item 2 the Exif block in most cases below. The iloc entries give
  // item, construction method (1 for idat, 0 for the file), offset and length.
  const bytes items = iinf({infe(1, "hvc1"), infe(2, "Exif")});
  // "first Exif entry counts" shows that only the first Exif entry (item 3) is looked up, even
  // though item 2 has a location. Item number 0 is not taken as an Exif item. The limit is
  // 209715200 = 200 × 1024 × 1024 bytes: one byte more is refused before reading, and exactly the
  // limit passes the check and then fails on the short file.
  const itemCase cases[] = {
      {"no location", withMeta({items, iloc({})}), "heif: item has no location"},
      {"first Exif entry counts", withMeta({iinf({infe(3, "Exif"), infe(2, "Exif")}), iloc({{2, 1, 0, 4}})}),
       "heif: item has no location"},
      {"item number 0", withMeta({iinf({infe(0, "Exif")}), iloc({{0, 1, 0, 4}})}), "heif: no EXIF found"},
      {"no idat", withMeta({items, iloc({{2, 1, 0, 8}})}), "heif: no idat for item"},
      {"beyond idat", withMeta({items, iloc({{2, 1, 4, 8}}), box("idat", bytes(10))}), "heif: idat out of bound"},
      {"above the read limit", withMeta({items, iloc({{2, 0, 0, 209715201}})}),
       "heif: declared size 209715201 exceeds threshold of 209715200 bytes"},
      {"at the read limit", withMeta({items, iloc({{2, 0, 0, 209715200}})}), "unexpected EOF"},
      {"beyond the file", withMeta({items, iloc({{2, 0, 100000, 16}})}), "EOF"},
      {"past the file's end", withMeta({items, iloc({{2, 0, 0, 100000}})}), "unexpected EOF"},
      {"empty, in the file", withMeta({items, iloc({{2, 0, 0, 0}})}),
       "heif: EXIF item of 0 bytes lacks its 4-byte header offset"},
      {"under 4 bytes", withMeta({items, iloc({{2, 1, 0, 2}}), box("idat", bytes(2))}),
       "heif: EXIF item of 2 bytes lacks its 4-byte header offset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heif::memorySource src(c.file);
    auto exif = heif::readExif(src);
    ASSERT_FALSE(exif.ok());
    EXPECT_EQ(exif.error().text(), c.message);
  }
}

// Extents whose fields are all zero bytes long occupy nothing, so a box of
// a few hundred kilobytes can declare 65,535 of them for each of 65,000
// items; reading it must not step through every one.
TEST(heifItems, emptyExtentsCostNothing) {
  // With the version-0 iloc and both size bytes 0, every offset, length and base-offset field is 0
  // bytes long. Each entry is therefore 6 bytes (item, data reference 0, extent count 65535), and
  // 65000 entries take 390,000 bytes.
  bytes entries = u16(65000);
  auto add = [&entries](unsigned id) {
    for (const bytes& field : {u16(id), u16(0), u16(65535)}) entries.insert(entries.end(), field.begin(), field.end());
  };
  for (unsigned id = 3; id < 3 + 64999; id++) add(id);
  // The Exif item comes last, so the reader has to pass 64,999 entries of 65,535 extents each
  // before reaching it.
  add(2);
  const bytes file = withMeta({iinf({infe(1, "hvc1"), infe(2, "Exif")}),
                               fullBox("iloc", 0, 0, cat({u8(0), u8(0), std::move(entries)}))});
  heif::memorySource src(file);
  auto exif = heif::readExif(src);
  ASSERT_FALSE(exif.ok());
  EXPECT_EQ(exif.error().text(), "heif: expected 1 section, saw 65535");
}

TEST(heifItems, decodeRefusals) {
  struct itemCase {
    const char* name;
    bytes file;
    const char* message;
  };
  // item 1 is associated with property 1 (ispe 64 × 64) and property 2 (a 23-byte hvcC of zeros).
  const bytes props = iprp({ispe(64, 64), box("hvcC", bytes(23))}, {{1, {1, 2}}});
  const bytes hvc1 = iinf({infe(1, "hvc1")});
  const bytes grid = iinf({infe(1, "grid"), infe(2, "Exif")});
  const bytes descriptor = box("idat", {0, 0, 1, 2, 0, 0, 0, 0});  // 2 rows, 3 columns
  // Version 0, flags 0 and both minus-one counts 0 give a 1 × 1 grid. Flags 0 means 16-bit output
  // sizes, here both 0.
  const bytes oneByOne = box("idat", {0, 0, 0, 0, 0, 0, 0, 0});
  // A 4-byte NAL length cannot fit in 2 bytes of data, and a length of 100 with 3 bytes behind it
  // is refused with that size. A descriptor with flags 1 needs 32-bit sizes and so 12 bytes, and 8
  // are too few. The huge fixtures stand for 32768-sample mosaics and for one 4096-sample tile in
  // 256 × 255 places (1048576 = 256 × 4096, 1044480 = 255 × 4096).
  const itemCase cases[] = {
      {"no pitm", withMeta({hvc1, props}), "heif: HEIF file lacks primary item box"},
      {"primary without entry", withMeta({pitm(9), hvc1, props}), "heif: unknown item"},
      {"no ispe", withMeta({pitm(1), hvc1, iprp({ispe(64, 64)}, {})}), "no dimension"},
      {"other item type", withMeta({pitm(1), iinf({infe(1, "jpeg")}), props}), "no grid"},
      {"no hvcC", withMeta({pitm(1), hvc1, iprp({ispe(64, 64)}, {{1, {1}}})}), "no hvcC"},
      {"short hvcC", withMeta({pitm(1), hvc1, iprp({ispe(64, 64), box("hvcC", bytes(5))}, {{1, {1, 2}}})}),
       "no hvcC"},
      {"NAL length cut", withMeta({pitm(1), hvc1, props, iloc({{1, 1, 0, 2}}), box("idat", bytes(2))}),
       "invalid NAL data"},
      {"NAL beyond data", withMeta({pitm(1), hvc1, props, iloc({{1, 1, 0, 7}}), box("idat", cat({u32(100), bytes(3)}))}),
       "invalid NAL size: 100"},
      {"no NAL units", withMeta({pitm(1), hvc1, props, iloc({{1, 1, 0, 0}}), box("idat", {})}), "no picture"},
      {"short descriptor", withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 4}}), box("idat", bytes(4))}),
       "invalid data"},
      {"short 32-bit descriptor",
       withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 8}}), box("idat", {0, 1, 0, 0, 0, 0, 0, 0})}),
       "invalid data"},
      {"no dimg", withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 8}}), descriptor}), "no dimg"},
      {"tile count", withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 8}}), descriptor, iref("dimg", 1, {2})}),
       "tiles number not matched: 1 != 6"},
      {"tile of another type",
       withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 8}}), oneByOne, iref("dimg", 1, {2})}),
       "unsupported item type: Exif"},
      {"tile without entry", withMeta({pitm(1), grid, props, iloc({{1, 1, 0, 8}}), oneByOne, iref("dimg", 1, {5})}),
       "heif: unknown item"},
      {"tiles of two sizes", fixture("grid-mixed.heic"), "inconsistent tile dimensions"},
      {"mosaic beyond memory", fixture("huge-grid.heic"), "grid of 32768 x 32768 samples is too big"},
      {"one large tile in 65,280 places", fixture("repeated-huge.heic"),
       "grid of 1048576 x 1044480 samples is too big"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decodeBytes(c.file);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text(), c.message);
  }
}

// A sequential source is read into memory first.
class streamOnly : public platform::byteSource {
 public:
  explicit streamOnly(const bytes& b) : b_(b) {}
  platform::result<size_t> Read(std::span<uint8_t> buf) override {
    // Copies as much as fits, from pos_ on. At the end it returns 0 bytes.
    size_t n = std::min(buf.size(), b_.size() - pos_);
    std::copy_n(b_.begin() + static_cast<ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  // Only a reference is held, so the bytes must outlive the source, as the local b does in
  // sequentialSource.
  const bytes& b_;
  size_t pos_ = 0;
};

TEST(heifDecode, sequentialSource) {
  bytes b = fixture("single.heic");
  streamOnly src(b);
  auto img = heif::decodeImage(src);
  ASSERT_TRUE(img.ok()) << img.error().text();
  // The same pattern as the memory and file sources must come out.
  EXPECT_EQ(tileMismatches(img.value(), 0, 0, 0, 100, 60), 0);
}

}  // namespace

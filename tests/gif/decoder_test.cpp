// The GIF decoder: files from other encoders, every refusal, and the edge
// cases of frames, tables and what may follow the data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "gif_builder.h"

using namespace giftest;

namespace {

// A file that fails to open fails the check here and yields no bytes, so the caller's next checks
// fail too.
bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return bytes(std::istreambuf_iterator<char>(f), {});
}

// Indices 0 to 3 in row order, all inside the 4-entry table that header(..., 1) writes, since
// colorTable(1) makes 2 << 1 colours.
const bytes px4{0, 1, 2, 3};  // 2 x 2 pixels for a 4-colour table
// The trailer byte; the accepts test shows that bytes after it are ignored.
const bytes trailer{0x3B};

// A sound 2 x 2 frame at (0, 0) for a 4-colour table.
bytes frame2x2() { return image(0, 0, 2, 2, px4); }

// The data of a 2 x 2 frame (min code size 2) from codes, in one sub-block,
// with the terminator.
bytes codes2x2(const std::vector<int>& codes) {
  // The leading 2 is the minimum code size, which makes 4 the clear code, 5 the end code and 3
  // bits the starting code width.
  bytes b{2};
  bytes s = subBlocks(packCodes(2, codes));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

bytes descriptor2x2() { return descriptor(0, 0, 2, 2); }

// Cuts one byte off the end, such as the last colour byte of a table or the terminator of image
// data.
bytes withoutLast(bytes b) {
  b.pop_back();
  return b;
}

}  // namespace

// Each fixture pairs a .gif with a .frame0 file: a first line "left top width height", then the
// expected indices of frame 0, one byte each.
TEST(gifDecoder, firstFrameMatchesOtherDecoders) {
  const char* names[] = {"pillow_photo",       "pillow_local_table",     "gifsicle_interlaced",
                         "magick_transparent", "gifsicle_offset_frames", "magick_frames",
                         "gifsicle_interlaced_offset"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string base = std::string(GIF_FIXTURES) + "/" + name;
    bytes want = readFile(base + ".frame0");
    // The ASSERT inside the loop ends the whole test, not just this fixture, when a .frame0 file
    // has no newline.
    auto eol = std::find(want.begin(), want.end(), '\n');
    ASSERT_NE(eol, want.end());
    std::string rect(want.begin(), eol);
    bytes pix(eol + 1, want.end());

    auto r = decodeBytes(readFile(base + ".gif"));
    ASSERT_TRUE(r.ok()) << r.error().text();
    const gif::frame& f = r.value().frames.at(0);
    EXPECT_EQ(std::to_string(f.left) + " " + std::to_string(f.top) + " " + std::to_string(f.width) + " " +
                  std::to_string(f.height),
              rect);
    EXPECT_TRUE(pixelsOf(f) == pix);
    // Besides matching the fixture, every index must name an entry of the frame's palette.
    for (uint8_t v : f.pix) ASSERT_LT(v, f.palette.size());
  }
}

TEST(gifDecoder, keepsEveryFrameAndItsSettings) {
  auto r = decodeBytes(readFile(std::string(GIF_FIXTURES) + "/gifsicle_offset_frames.gif"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& g = r.value();
  EXPECT_EQ(g.width, 40);
  EXPECT_EQ(g.height, 30);
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[1].left, 11);
  EXPECT_EQ(g.frames[1].width, 23);
  // Frame 2 spans the full 40 x 30 screen, so it holds 1200 indices, while frame 1 is only 23
  // wide.
  EXPECT_EQ(g.frames[2].pix.size(), 40u * 30u);
  for (const auto& f : g.frames) EXPECT_EQ(f.delay, 7);
  EXPECT_EQ(g.loopCount, -1);

  auto m = decodeBytes(readFile(std::string(GIF_FIXTURES) + "/magick_frames.gif"));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m.value().frames.size(), 2u);
  EXPECT_EQ(m.value().frames[1].delay, 20);
  EXPECT_EQ(m.value().loopCount, 2);  // the count in its NETSCAPE2.0 block
}

TEST(gifDecoder, colorTablesAndTransparency) {
  // Global table of 4: colours with alpha 255.
  auto plain = decodeBytes(cat({header(2, 2, 1), frame2x2(), trailer}));
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  // header(2, 2, 1) writes exactly colorTable(1), so ct mirrors the global table, and entry 2 is
  // bytes 6 to 8.
  bytes ct = colorTable(1);
  ASSERT_EQ(plain.value().frames[0].palette.size(), 4u);
  const gif::rgba& c2 = plain.value().frames[0].palette[2];
  EXPECT_EQ((std::vector<int>{c2.r, c2.g, c2.b, c2.a}), (std::vector<int>{ct[6], ct[7], ct[8], 255}));

  // A transparent index inside the table clears that entry in the frame's
  // copy only; the next frame, without a graphic control, is untouched.
  auto inside = decodeBytes(cat({header(2, 2, 1), graphicControl(1, 5, 2), frame2x2(), frame2x2(), trailer}));
  ASSERT_TRUE(inside.ok()) << inside.error().text();
  const auto& g = inside.value();
  // graphicControl(1, 5, 2) sets transparent index 1, delay 5 and disposal 2, the values checked
  // here and below.
  const gif::rgba& t = g.frames[0].palette[1];
  EXPECT_EQ((std::vector<int>{t.r, t.g, t.b, t.a}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(g.globalPalette[1].a, 255);
  EXPECT_EQ(g.frames[1].palette[1].a, 255);
  EXPECT_EQ(g.frames[0].delay, 5);
  EXPECT_EQ(g.frames[1].delay, 0);
  EXPECT_EQ(g.frames[0].disposal, 2);

  // An index beyond the table lengthens it with transparent entries, so
  // pixels up to that index are valid.
  bytes pix{0, 5, 6, 1};
  // Transparent index 6 with a 4-entry global table gives 7 entries, 0 to 6. Minimum code size 3
  // lets the data carry indices 5 and 6, which 2 bits cannot.
  auto beyond = decodeBytes(cat({header(2, 2, 1), graphicControl(6), descriptor2x2(), imageData(3, pix), trailer}));
  ASSERT_TRUE(beyond.ok()) << beyond.error().text();
  const auto& pal = beyond.value().frames[0].palette;
  ASSERT_EQ(pal.size(), 7u);
  for (size_t i = 4; i < 7; ++i) EXPECT_EQ(pal[i].r + pal[i].g + pal[i].b + pal[i].a, 0) << i;
  EXPECT_TRUE(pixelsOf(beyond.value().frames[0]) == pix);

  // A local table wins over the global one.
  bytes local = cat({header(2, 2, 0), descriptor(0, 0, 2, 2, 2), imageData(3, bytes{7, 6, 5, 4}), trailer});
  // descriptor(..., 2) adds a local table of 2 << 2 = 8 colours, while header(2, 2, 0) gives a
  // global one of 2, so index 7 is valid only under the local table.
  auto l = decodeBytes(local);
  ASSERT_TRUE(l.ok()) << l.error().text();
  EXPECT_EQ(l.value().frames[0].palette.size(), 8u);
  EXPECT_EQ(l.value().globalPalette.size(), 2u);
}

TEST(gifDecoder, refusals) {
  // Each case names itself for the trace, holds the whole file and gives the exact error text
  // expected.
  struct refusal {
    const char* name;
    bytes file;
    const char* message;
  };
  // hdr is a 2 x 2 screen with a 4-entry global table. In "bounds before a cut table" the
  // descriptor declares width 3 and flag 0x81, which announces a 4-entry local table that never
  // arrives. The bounds message wins, so bounds are checked before a local table is read.
  const bytes hdr = header(2, 2, 1);
  // Without a global table a frame needs its own: "no colour table" has none, and "local table
  // cut" declares a 4-entry table of 12 bytes but supplies only 11.
  const bytes noGlobal = header(2, 2, -1);
  // For d's frame, clear is 4, end is 5 and the first free entry is 6. {4, 6} names 6 before any
  // previous code exists, and {4, 1, 7} skips past 6. In {4, 0, 1, 2, 3, 15} only 6 to 8 exist
  // when 15 arrives at the 4-bit width. {4, 0, 1, 2, 7, 5} expands 7 to 1, 2, giving five pixels,
  // one more than 2 x 2 holds.
  const bytes d = descriptor2x2();
  // Two colours, and one index 2 deep in a frame whose codes are long strings.
  bytes stripes(200 * 100);
  // i / 7 % 2 makes runs of seven: 0 for i from 0 to 6, 1 from 7 to 13, and 0 again from 14.
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = uint8_t(i / 7 % 2);
  // Index 2 lies outside the 2-entry table of header(200, 100, 0). In the small-table cases that
  // also carry too much data or end early, those messages win, so the data checks come before the
  // index check.
  stripes[12345] = 2;
  // The format message quotes the first 6 bytes. Quote and backslash are escaped, and control
  // bytes with a C escape (\r, \n, \t, \a, \b) get that escape. Other bytes outside printable
  // ASCII get lower-case \x escapes. A valid UTF-8 sequence stays raw, while a cut one (C3, then
  // '(') has its lead byte escaped.
  const refusal cases[] = {
      {"empty file", {}, "gif: reading header: unexpected EOF"},
      {"12 bytes", bytes(hdr.begin(), hdr.begin() + 12), "gif: reading header: unexpected EOF"},
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'},
       R"(gif: can't recognize format "\x89PNG\r\n")"},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1},
       R"(gif: can't recognize format "\xff\xd8\xff\xe0\x00\x10")"},
      {"lower case", header(2, 2, 1, "gif89a"), R"(gif: can't recognize format "gif89a")"},
      {"quote, backslash, controls", header(2, 2, 1, "\"\\\a\b\x7f\t"),
       R"(gif: can't recognize format "\"\\\a\b\x7f\t")"},
      {"valid utf-8 kept", header(2, 2, 1, "G\xc3\xa9\xe2\x82\xac"), "gif: can't recognize format \"G\xc3\xa9\xe2\x82\xac\""},
      {"cut utf-8", header(2, 2, 1, "GIF8\xc3\x28"), R"(gif: can't recognize format "GIF8\xc3(")"},
      {"global table cut", withoutLast(hdr), "gif: reading color table: unexpected EOF"},
      {"no block after header", hdr, "gif: reading frames: unexpected EOF"},
      {"unknown block", cat({hdr, {0x00}}), "gif: unknown block type: 0x00"},
      {"unknown block, lower-case hex", cat({hdr, {0xAB}}), "gif: unknown block type: 0xab"},
      {"trailer before any image", cat({hdr, trailer}), "gif: missing image data"},
      {"extension without label", cat({hdr, {0x21}}), "gif: reading extension: unexpected EOF"},
      {"unknown extension", cat({hdr, {0x21, 0x02, 0}}), "gif: unknown extension 0x02"},
      {"unknown extension 0xfa", cat({hdr, {0x21, 0xFA, 0}}), "gif: unknown extension 0xfa"},
      {"graphic control cut", cat({hdr, {0x21, 0xF9, 4, 0, 0}}), "gif: can't read graphic control: unexpected EOF"},
      {"graphic control size", cat({hdr, {0x21, 0xF9, 5, 0, 0, 0, 0, 0}, frame2x2(), trailer}),
       "gif: invalid graphic control extension block size: 5"},
      {"graphic control terminator", cat({hdr, {0x21, 0xF9, 4, 0, 0, 0, 0, 200}, frame2x2(), trailer}),
       "gif: invalid graphic control extension block terminator: 200"},
      {"application without size", cat({hdr, {0x21, 0xFF}}), "gif: reading extension: unexpected EOF"},
      {"application bytes cut", cat({hdr, {0x21, 0xFF, 11, 'N', 'E', 'T'}}), "gif: reading extension: unexpected EOF"},
      {"plain text cut", cat({hdr, {0x21, 0x01, 1, 2, 3}}), "gif: reading extension: unexpected EOF"},
      {"comment without terminator", cat({hdr, {0x21, 0xFE, 3, 'a', 'b', 'c'}}),
       "gif: reading extension: unexpected EOF"},
      {"comment sub-block cut", cat({hdr, {0x21, 0xFE, 3, 'a'}}), "gif: reading extension: unexpected EOF"},
      {"descriptor cut", cat({hdr, {0x2C, 0, 0, 0, 0, 2, 0, 2}}), "gif: can't read image descriptor: unexpected EOF"},
      {"frame too wide", cat({hdr, image(1, 0, 2, 2, px4), trailer}), "gif: frame bounds larger than image bounds"},
      {"frame too tall", cat({hdr, descriptor(0, 0, 2, 3)}), "gif: frame bounds larger than image bounds"},
      {"bounds before a cut table", cat({hdr, {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x81}}),
       "gif: frame bounds larger than image bounds"},
      {"no colour table", cat({noGlobal, frame2x2(), trailer}), "gif: no color table"},
      {"local table cut", withoutLast(cat({noGlobal, descriptor(0, 0, 2, 2, 1)})),
       "gif: reading color table: unexpected EOF"},
      {"min code size missing", cat({hdr, d}), "gif: reading image data: unexpected EOF"},
      {"min code size 1", cat({hdr, d, {1, 0}, trailer}), "gif: pixel size in decode out of range: 1"},
      {"min code size 9", cat({hdr, d, {9, 0}, trailer}), "gif: pixel size in decode out of range: 9"},
      {"invalid code first", cat({hdr, d, codes2x2({4, 6}), trailer}), "gif: reading image data: lzw: invalid code"},
      {"code beyond the next entry", cat({hdr, d, codes2x2({4, 1, 7}), trailer}),
       "gif: reading image data: lzw: invalid code"},
      {"invalid code after the pixels", cat({hdr, d, codes2x2({4, 0, 1, 2, 3, 15}), trailer}),
       "gif: reading image data: lzw: invalid code"},
      {"end code early", cat({hdr, d, codes2x2({4, 0, 1, 5}), trailer}), "gif: not enough image data"},
      {"terminator early", cat({hdr, d, codes2x2({4, 0}), trailer}), "gif: not enough image data"},
      {"no data at all", cat({hdr, d, {2, 0}, trailer}), "gif: not enough image data"},
      {"file ends in the data", cat({hdr, d, {2, 4, 0x44}}), "gif: not enough image data"},
      {"file ends after a sub-block", cat({hdr, d, {2, 1, 0x44}}), "gif: not enough image data"},
      {"one pixel too many", cat({hdr, d, codes2x2({4, 0, 1, 2, 3, 0, 5}), trailer}), "gif: too much image data"},
      {"a string past the end", cat({hdr, d, codes2x2({4, 0, 1, 2, 7, 5}), trailer}), "gif: too much image data"},
      {"file ends after the pixels", cat({hdr, d, withoutLast(codes2x2({4, 0, 1, 2, 3, 5}))}),
       "gif: reading image data: unexpected EOF"},
      {"bytes left, then a sub-block", cat({hdr, d, {2, 4}, packCodes(2, {4, 0, 1, 2, 3, 5}), {0xAA, 1, 0, 0}, trailer}),
       "gif: too much image data"},
      {"two sub-blocks after the exact end", cat({hdr, d, {2, 3}, packCodes(2, {4, 0, 1, 2, 3, 5}), {1, 0, 1, 0, 0}, trailer}),
       "gif: too much image data"},
      {"a long sub-block after the exact end", cat({hdr, d, {2, 3}, packCodes(2, {4, 0, 1, 2, 3, 5}), {2, 0, 0, 0}, trailer}),
       "gif: too much image data"},
      {"pixel beyond a small table", cat({header(2, 2, 0), d, imageData(2, bytes{0, 1, 2, 1}), trailer}),
       "gif: invalid pixel value"},
      {"pixel beyond a small table in a long frame",
       cat({header(200, 100, 0), descriptor(0, 0, 200, 100), imageData(2, stripes), trailer}), "gif: invalid pixel value"},
      {"pixel beyond a small table, then too much data", cat({header(2, 2, 0), d, codes2x2({4, 0, 1, 2, 1, 0, 5}), trailer}),
       "gif: too much image data"},
      {"pixel beyond a small table, then the file ends", cat({header(2, 2, 0), d, withoutLast(codes2x2({4, 0, 1, 2, 1, 5}))}),
       "gif: reading image data: unexpected EOF"},
      {"no trailer", cat({hdr, frame2x2()}), "gif: reading frames: unexpected EOF"},
      {"defect in a later frame", cat({hdr, frame2x2(), frame2x2(), image(0, 1, 2, 2, px4), trailer}),
       "gif: frame bounds larger than image bounds"},
      {"data cut in a later frame", cat({hdr, frame2x2(), d, codes2x2({4, 0, 5}), trailer}), "gif: not enough image data"},
      {"bad pixel in a later frame",
       cat({header(2, 2, 0), image(0, 0, 2, 2, bytes{0, 1, 1, 0}), image(0, 0, 2, 2, bytes{0, 3, 1, 0}), trailer}),
       "gif: invalid pixel value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodeBytes(c.file);
    // ASSERT_FALSE ends the test at the first case that decodes, so the later cases do not run in
    // that event.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(gifDecoder, accepts) {
  struct accepted {
    const char* name;
    bytes file;
    size_t frames;
  };
  const bytes hdr = header(2, 2, 1);
  const bytes d = descriptor2x2();
  // packCodes(2, {4, 0, 1, 2, 3, 5}) gives four 3-bit and two 4-bit codes, 20 bits in 3 bytes.
  // When a 3-byte sub-block ends exactly there, one following 1-byte sub-block is accepted here.
  // The refusals reject two such sub-blocks, or one of 2 bytes, and once the data's own sub-block
  // holds a spare byte they reject even one.
  const accepted cases[] = {
      {"bytes after the trailer", cat({hdr, frame2x2(), trailer, {0xDE, 0xAD, 0x21, 0x00}}), 1},
      {"no end code", cat({hdr, d, codes2x2({4, 0, 1, 2, 3}), trailer}), 1},
      {"clear codes after the pixels", cat({hdr, d, codes2x2({4, 0, 1, 2, 3, 4, 4, 5}), trailer}), 1},
      {"rest of the sub-block dropped", cat({hdr, d, {2, 5}, packCodes(2, {4, 0, 1, 2, 3, 5}), {0xFF, 0xFF, 0}, trailer}), 1},
      {"one extra byte after the exact end", cat({hdr, d, {2, 3}, packCodes(2, {4, 0, 1, 2, 3, 5}), {1, 0x55, 0}, trailer}), 1},
      {"zero width frame", cat({hdr, descriptor(0, 0, 0, 2), codes2x2({4, 5}), trailer}), 1},
      {"zero height frame without codes", cat({hdr, descriptor(1, 1, 1, 0), {2, 0}, trailer}), 1},
      {"frame at the far corner", cat({hdr, image(1, 1, 1, 1, bytes{2}), trailer}), 1},
      {"extensions of every kind",
       cat({hdr, {0x21, 0xFE, 2, 'h', 'i', 0}, {0x21, 0x01}, bytes(13, 0), {1, 'x', 0},
            {0x21, 0xFF, 3, 'a', 'b', 'c', 2, 1, 1, 0}, {0x21, 0xFF, 11}, bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
            {3, 1, 9, 0, 0}, frame2x2(), trailer}),
       1},
      {"87a", cat({header(2, 2, 1, "GIF87a"), frame2x2(), frame2x2(), trailer}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodeBytes(c.file);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().frames.size(), c.frames);
    // The index count of frame 0 must be width x height, which is 0 for the zero-width and
    // zero-height frames.
    EXPECT_EQ(r.value().frames[0].pix.size(), size_t(r.value().frames[0].width) * r.value().frames[0].height);
  }
  // cases[8] is "extensions of every kind". Its NETSCAPE2.0 sub-block 1, 9, 0 holds loop count 9
  // little-endian, and the "abc" application block before it does not change the count.
  auto loop = decodeBytes(cases[8].file);
  EXPECT_EQ(loop.value().loopCount, 9);
}

TEST(gifDecoder, hugeDeclaredFrameInATinyFileFailsAtOnce) {
  // 65535 x 65535 pixels declared, a handful present: the storage follows the
  // pixels that arrive, so this ends quickly with the pixel count message.
  bytes file = cat({header(65535, 65535, 1), descriptor(0, 0, 65535, 65535), codes2x2({4, 0, 1, 2, 3, 5}), trailer});
  // 65535 x 65535 is 4,294,836,225 declared indices. The codes give only 4 before the end code,
  // and the decode ends with the shortfall message.
  auto r = decodeBytes(file);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "gif: not enough image data");
}

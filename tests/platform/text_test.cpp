/*
 * Tests the text helpers: hex decoding and its error messages, UTF-8 validation, and cutting
 * UTF-16 text into pieces. It also checks a line scanner fed by chunkedSource, which hands out a
 * few bytes per Read so that lines straddle reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using platform::decodeHex;

TEST(hexDecoder, decodesPairsInAnyCase) {
  // Each pair of digits in either case forms one byte, and an empty string decodes to an empty
  // vector.
  auto r = decodeHex("00fFaB9c");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), (std::vector<uint8_t>{0x00, 0xFF, 0xAB, 0x9C}));
  auto empty = decodeHex("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

TEST(hexDecoder, reportsLeftmostInvalidCharacterBeforeOddLength) {
  struct hexCase {
    const char* name;
    std::string text;
    const char* message;
  };
  // The leftmost non-hex byte is reported even when the length is also odd, and odd length is
  // reported only when every byte is a hex digit. Each byte counts on its own: "U+" plus four hex
  // digits of its value, then the UTF-8 form of that code point in quotes. Control bytes and some
  // others appear unquoted. For "0x41", 'x' is 0x78, giving "U+0078 'x'".
  const hexCase cases[] = {
      {"dash", "-h", "invalid byte: U+002D '-'"},
      {"0x prefix", "0x41", "invalid byte: U+0078 'x'"},
      {"odd length", "0A1", "odd length hex string"},
      {"single digit", "7", "odd length hex string"},
      {"invalid last of odd", "0A-", "invalid byte: U+002D '-'"},
      {"invalid in pair before odd end", "0G1", "invalid byte: U+0047 'G'"},
      {"first of pair examined first", "ZY", "invalid byte: U+005A 'Z'"},
      {"form feed unquoted", "0\f", "invalid byte: U+000C"},
      {"delete unquoted", "\x7f""0", "invalid byte: U+007F"},
      {"no-break space unquoted", "\xa0""0", "invalid byte: U+00A0"},
      {"soft hyphen unquoted", "\xad""0", "invalid byte: U+00AD"},
      {"latin-1 range quoted in utf-8", "\xa1""0", "invalid byte: U+00A1 '\xc2\xa1'"},
      {"byte-order mark by first byte", "\xef\xbb\xbf""00", "invalid byte: U+00EF '\xc3\xaf'"},
      {"e acute by first byte", "\xc3\xa9", "invalid byte: U+00C3 '\xc3\x83'"},
      {"y diaeresis", "\xff""0", "invalid byte: U+00FF '\xc3\xbf'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodeHex(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(utf8, followsRfc3629) {
  struct utf8Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  // Each invalid row breaks one rule: a lone continuation byte, an overlong form, a surrogate, a
  // value past the top code point, a forbidden lead byte, or a sequence cut short or with a bad
  // continuation.
  const utf8Case cases[] = {
      {"empty", {}, true},
      {"ascii", {0x41, 0x00, 0x7F}, true},
      {"two bytes", {0xC3, 0xA9}, true},
      {"three bytes", {0xE2, 0x82, 0xAC}, true},
      {"four bytes, highest", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"lone continuation", {0x81}, false},
      {"overlong two", {0xC1, 0xBF}, false},
      {"overlong three", {0xE0, 0x9F, 0xBF}, false},
      {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, false},
      {"surrogate", {0xED, 0xA0, 0x80}, false},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false},
      {"cut short", {0xE2, 0x82}, false},
      {"bad continuation", {0xE2, 0x41, 0x80}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::validUtf8(c.bytes), c.valid);
  }
}

// Hands out its bytes in small, uneven reads.
class chunkedSource : public platform::byteSource {
 public:
  // A chunk of 7 by default makes the short test lines split at uneven points.
  explicit chunkedSource(std::string data, size_t chunk = 7) : data_(std::move(data)), chunk_(chunk) {}
  platform::result<size_t> Read(std::span<uint8_t> buf) override {
    // n is the least of buffer space, chunk size and bytes left. Once everything is handed out it
    // is 0, and the scanner must treat that as end of input, as the empty-input case expects.
    size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<long>(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// Collects every line the scanner yields, and reports through failed whether scanning stopped on
// an error rather than at end of input.
std::vector<std::string> scanAll(const std::string& input, bool* failed, size_t chunk = 7) {
  chunkedSource src(input, chunk);
  platform::lineScanner s(src);
  std::vector<std::string> lines;
  while (s.scan()) lines.emplace_back(s.line());
  *failed = s.err().has_value();
  return lines;
}

// Console text goes out in pieces that never part a surrogate pair.
TEST(utf16Pieces, neverPartASurrogatePair) {
  struct pieceCase {
    std::u16string text;
    size_t max, length;
  };
  // utf16PieceLength gives how many units fit in a piece of at most max. If the cut would split a
  // pair, it stops one unit earlier: "abc" plus a pair is 5 units, and max 4 would end on a high
  // surrogate, so the length is 3.
  const pieceCase cases[] = {
      {u"abc", 4, 3},
      {u"abcd", 4, 4},
      {u"abcde", 4, 4},
      {u"abc\U0001F600", 4, 3},   // the pair would start the next piece
      {u"ab\U0001F600c", 4, 4},   // the pair ends the piece
      {u"abc\U0001F600", 5, 5},   // the whole text fits
      {u"\U0001F600\U0001F600", 3, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf16PieceLength(c.text, c.max), c.length) << c.text.size() << " units, max " << c.max;
  }
}

TEST(lineScanner, splitsLinesAndDropsOneCarriageReturn) {
  bool failed = false;
  // Only one carriage return before a line feed is dropped, so "ab\r\r\n" keeps one. A blank line
  // survives, a last line without a line feed is still returned, and a final line feed adds no
  // empty line.
  EXPECT_EQ(scanAll("ab\r\ncd\n\nef", &failed), (std::vector<std::string>{"ab", "cd", "", "ef"}));
  EXPECT_FALSE(failed);
  EXPECT_EQ(scanAll("ab\r\r\n", &failed), (std::vector<std::string>{"ab\r"}));
  EXPECT_EQ(scanAll("x\n", &failed), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(scanAll("", &failed).empty());
  EXPECT_FALSE(failed);
}

TEST(lineScanner, holdsLinesOfUpTo65535Bytes) {
  const std::string longest(65535, 'a');
  struct limitCase {
    const char* name;
    std::string input;
    bool fails;
  };
  // The limit counts a carriage return before the line feed: 65534 bytes plus CRLF passes, while
  // 65535 bytes plus CRLF fails.
  const limitCase cases[] = {
      {"65535 and line feed", longest + "\nb\n", false},
      {"65535 at the end", longest, false},
      {"65534 and CRLF", std::string(65534, 'a') + "\r\n", false},
      {"65536 and line feed", longest + "a\n", true},
      {"65536 at the end", longest + "a", true},
      {"65535 and CRLF", longest + "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool failed = false;
    // With chunks of 5000 bytes, the long line reaches the scanner over 14 reads.
    auto lines = scanAll(c.input, &failed, 5000);
    EXPECT_EQ(failed, c.fails);
    if (!c.fails) {
      ASSERT_FALSE(lines.empty());
      // At least 65534 rather than 65535, because the CRLF row yields a 65534-byte line.
      EXPECT_GE(lines[0].size(), 65534u);
    }
  }
}

}  // namespace

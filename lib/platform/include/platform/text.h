// Text helpers: hex decoding, UTF-8 validity, a bounded line scanner.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/source.h"

namespace platform {

// Decodes pairs of hex digits (either case) into bytes. The leftmost invalid
// character wins over an odd length; see hex.cpp for the messages.
result<std::vector<uint8_t>> decodeHex(std::string_view text);

// The bytes in double quotes, as messages show names: '"' and '\\' get a
// backslash, \a \b \f \n \r \t \v stand for their controls, other controls
// and bytes outside well-formed UTF-8 become \xHH, characters that do not
// print \uHHHH or \UHHHHHHHH; everything else stands as it is.
std::string quote(std::span<const uint8_t> bytes);

// Well-formed UTF-8 as RFC 3629 defines it; the empty sequence is valid.
bool validUtf8(std::span<const uint8_t> bytes);

// Whether a UTF-16 unit is the first half of a surrogate pair.
constexpr bool highSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The length of the first piece of text when it goes out in pieces of at
// most max units (max >= 2): one less when a piece of max would part a
// surrogate pair.
constexpr size_t utf16PieceLength(std::u16string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  return highSurrogate(text[max - 1]) ? max - 1 : max;
}

// Splits a byte source into lines. Each line comes without its line feed and
// without one carriage return at its end; a last line without line feed
// counts. The buffer starts at 4,096 bytes and doubles up to 65,536, which
// must hold the line with its line feed: lines of more than 65,535 bytes fail.
class lineScanner {
 public:
  static constexpr size_t initialBuffer = 4096;
  static constexpr size_t maxBuffer = 65536;

  explicit lineScanner(byteSource& source) : source_(source), buf_(initialBuffer) {}

  // Moves to the next line; false at the end of the input or on an error.
  bool scan();
  // The current line, valid until the next scan().
  std::string_view line() const { return line_; }
  // The error that stopped the scanner, if any (the end of input is none).
  const status& err() const { return err_; }

 private:
  byteSource& source_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  std::string_view line_;
  status err_;
};

}  // namespace platform

// Hex decoding, UTF-8 validity and the line scanner.
#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace platform {

namespace {

// Returns 0 to 15 for a digit in either case, and -1 for any other byte, which callers treat as
// failure.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "invalid byte: U+00XX 'c'", the character only when it prints.
error invalidByte(unsigned char c) {
  // The byte is written in upper-case hex, so 'G' gives "invalid byte: U+0047 'G'".
  static const char digits[] = "0123456789ABCDEF";
  std::string msg = "invalid byte: U+00";
  msg.push_back(digits[c >> 4]);
  msg.push_back(digits[c & 15]);
  // Space, controls, DEL, 0x80 to 0xA0 and the soft hyphen 0xAD are left without the quoted
  // character.
  bool printable = (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD);
  if (printable) {
    msg += " '";
    if (c < 0x80) {
      msg.push_back(static_cast<char>(c));
    } else {
      // A byte above 0x7F is taken as a Latin-1 code point and written as two UTF-8 bytes: 0xE9
      // becomes C3 A9.
      msg.push_back(static_cast<char>(0xC0 | (c >> 6)));
      msg.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    msg += "'";
  }
  return error(std::move(msg));
}

}  // namespace

// Whole pairs are decoded first into a vector of size/2 bytes, and empty text gives an empty
// vector. For odd lengths the trailing byte is checked before the length, so "abz" reports 'z'
// while "abc" reports the odd length.
result<std::vector<uint8_t>> decodeHex(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[2 * i]);
    unsigned char b = static_cast<unsigned char>(text[2 * i + 1]);
    int hi = hexValue(a);
    if (hi < 0) return invalidByte(a);
    int lo = hexValue(b);
    if (lo < 0) return invalidByte(b);
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (text.size() % 2 == 1) {
    unsigned char last = static_cast<unsigned char>(text.back());
    if (hexValue(last) < 0) return invalidByte(last);
    return error("odd length hex string");
  }
  return out;
}

// Accepts the same sequences as a full decode would, but by narrowing the range of the second byte
// for each lead byte. Every later continuation byte only needs to lie in 80 to BF.
bool validUtf8(std::span<const uint8_t> s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;   // no overlong forms
      if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;   // no overlong forms
      if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      return false;
    }
    // i is below n here, so n - i cannot wrap, and a sequence cut off at the end fails.
    if (len > n - i) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

// line_ is a view into buf_, so it is valid only until the next scan, which may move or grow the
// buffer. A trailing '\r' is removed, so CRLF and LF lines read alike. Once err_ is set, every
// later call returns false.
bool lineScanner::scan() {
  if (err_) return false;
  for (;;) {
    // A complete line in the buffer?
    const char* begin = buf_.data() + start_;
    const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
    if (nl != nullptr || (atEnd_ && end_ > start_)) {
      size_t len = nl != nullptr ? static_cast<size_t>(nl - begin) : end_ - start_;
      // The longest line is maxBuffer - 1 bytes; together with its newline it fills the buffer
      // exactly.
      if (len > maxBuffer - 1) break;  // caught below as too long
      line_ = std::string_view(begin, len);
      if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
      // The newline is skipped as well. A last line without one is consumed as it stands.
      start_ += nl != nullptr ? len + 1 : len;
      return true;
    }
    if (atEnd_) return false;
    // Make room: move the partial line to the front, then grow if full.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= maxBuffer) break;
      // The buffer doubles up to maxBuffer. A full buffer at that size with no newline breaks out
      // to the too-long error.
      buf_.resize(std::min(buf_.size() * 2, maxBuffer));
    }
    auto r = source_.Read({reinterpret_cast<uint8_t*>(buf_.data()) + end_, buf_.size() - end_});
    if (!r.ok()) {
      err_ = r.error();
      return false;
    }
    // A zero-length read marks the end; the loop runs once more to hand out any last line without
    // a newline.
    if (r.value() == 0) {
      atEnd_ = true;
    } else {
      end_ += r.value();
    }
  }
  err_ = error("line too long: more than " + std::to_string(maxBuffer - 1) + " bytes");
  return false;
}

}  // namespace platform

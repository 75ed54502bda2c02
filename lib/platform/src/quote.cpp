// Quoting of arbitrary bytes for messages.
#include "platform/text.h"

namespace platform {

namespace {

const char hexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hexDigits[(value >> shift) & 0xF]);
}

// Decodes one well-formed UTF-8 sequence (RFC 3629) at the start of bytes;
// returns its length, or 0 when the first byte does not begin one.
size_t decodeRune(std::span<const uint8_t> bytes, uint32_t& rune) {
  // bytes must not be empty; quote only calls this while i is below the size. C0 and C1 are
  // refused as leads because they could only give overlong forms of ASCII.
  uint8_t b0 = bytes[0];
  size_t n;
  uint32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input counts as malformed, so its bytes are escaped one
  // at a time.
  if (n > bytes.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (bytes[i] & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates and values
  // past U+10FFFF, such as those from F4 90 80 80, are refused as well.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return n;
}

// Non-ASCII characters that do not print: C1 controls, no-break and other
// special spaces, format characters.
bool unprintable(uint32_t rune) {
  return (rune >= 0x80 && rune <= 0xA0) || rune == 0xAD || (rune >= 0x2000 && rune <= 0x200F) ||
         (rune >= 0x2028 && rune <= 0x202F) || (rune >= 0x205F && rune <= 0x206F) || rune == 0x3000 ||
         rune == 0xFEFF || (rune >= 0xFFF9 && rune <= 0xFFFB);
}

}  // namespace

std::string quote(std::span<const uint8_t> bytes) {
  std::string out = "\"";
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t rune = 0;
    size_t n = decodeRune(bytes.subspan(i), rune);
    if (n == 0) {
      // Only one byte is consumed, so valid text that follows a bad lead byte is still kept.
      appendHexEscape(out, 'x', bytes[i], 2);
      ++i;
      continue;
    }
    if (n == 1) {
      char c = static_cast<char>(rune);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          // Control bytes without a named escape, and DEL, are written in hex: 0x1B gives \x1b.
          if (rune < 0x20 || rune == 0x7F) {
            appendHexEscape(out, 'x', rune, 2);
          } else {
            out.push_back(c);
          }
      }
    } else if (unprintable(rune)) {
      if (rune > 0xFFFF) {
        appendHexEscape(out, 'U', rune, 8);
      } else {
        appendHexEscape(out, 'u', rune, 4);
      }
    } else {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace platform

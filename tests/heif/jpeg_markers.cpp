/*
 * Walks the marker segments that follow a JPEG's SOI, recording each one's marker, offset and
 * body. It stops after the scan header, because entropy-coded data follows it. Any malformed
 * header makes segments return an empty list. frameOf takes the first SOF0 segment with at least
 * five body bytes and reads the height and width from it.
 */
#include "jpeg_markers.h"

namespace heiftest {

std::vector<segment> segments(const std::vector<uint8_t>& jpeg) {
  std::vector<segment> out;
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return {};
    segment s;
    s.marker = jpeg[pos + 1];
    s.offset = pos;
    size_t len = (size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    // The length counts its own two bytes. The bound check uses subtraction so it cannot overflow
    // on a large length.
    if (len < 2 || len - 2 > jpeg.size() - pos - 4) return {};
    s.body.assign(jpeg.begin() + static_cast<ptrdiff_t>(pos + 4), jpeg.begin() + static_cast<ptrdiff_t>(pos + 2 + len));
    out.push_back(s);
    pos += 2 + len;
    if (s.marker == 0xDA) break;
  }
  return out;
}

frameSize frameOf(const std::vector<uint8_t>& jpeg) {
  for (const auto& s : segments(jpeg)) {
    if (s.marker == 0xC0 && s.body.size() >= 5) {
      // Body byte 0 is the precision, bytes 1 and 2 the height, and bytes 3 and 4 the width, which
      // is returned first.
      return {(s.body[3] << 8) | s.body[4], (s.body[1] << 8) | s.body[2]};
    }
  }
  return {};
}

}  // namespace heiftest

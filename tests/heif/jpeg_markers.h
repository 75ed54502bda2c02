// Walks the marker segments of a JPEG file up to its scan, for checks of
// what the conversion wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace heiftest {

struct segment {
  uint8_t marker = 0;          // the byte after 0xFF
  size_t offset = 0;           // of the 0xFF
  std::vector<uint8_t> body;   // behind the length field
};

// The segments from the first marker after SOI through SOS; empty when the
// file does not start with FF D8 or a segment is cut.
std::vector<segment> segments(const std::vector<uint8_t>& jpeg);

// Width and height from the SOF0 segment, or {0, 0}.
struct frameSize {
  int width = 0;
  int height = 0;
};
frameSize frameOf(const std::vector<uint8_t>& jpeg);

}  // namespace heiftest

// The GIF decoder (GIF87a and GIF89a): every frame of a file, in paletted form.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/buffer.h"
#include "platform/error.h"
#include "platform/source.h"

namespace gif {

// One colour table entry; opaque colours have a = 255, the transparent
// colour is all zero.
struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// One image of the file, as it was decoded; nothing is composed onto the
// logical screen.
struct frame {
  // Position and size on the logical screen, each 0..65,535.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // width * height colour indices, row after row from the top (interlaced
  // images are put back into display order). Every index addresses an entry
  // of palette. The storage is not cleared first: the decoder writes every
  // index of a frame it hands out (size() is width * height; it reads as a
  // std::span<const uint8_t>).
  platform::rawBuffer pix;
  // The local or global table, with the transparent colour set in when the
  // graphic control extension asked for one (lengthened to reach its index).
  std::vector<rgba> palette;
  int delay = 0;     // hundredths of a second
  int disposal = 0;  // disposal method, 0..7
};

struct gifImage {
  std::vector<frame> frames;  // file order, never empty after a decode
  int loopCount = -1;         // -1 without a NETSCAPE2.0 loop extension
  int width = 0;              // the logical screen
  int height = 0;
  std::vector<rgba> globalPalette;  // empty without a global table
  uint8_t backgroundIndex = 0;
};

// Reads the source once, in order, through a 4,096-byte buffer, up to the
// trailer; bytes behind it are not read. Every frame is decoded and checked;
// the first defect decides the error ("gif: ..." messages, with "unexpected
// EOF" where the input ends early and the source's own error where a read
// fails). A frame's storage grows with the pixels that actually arrive, so a
// huge declared frame in a short file fails without reserving its size;
// memory that cannot be had gives "gif: out of memory".
platform::result<gifImage> decodeAll(platform::byteSource& source);

}  // namespace gif

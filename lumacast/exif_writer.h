// The splice that keeps a photo's Exif block: the start-of-image marker and
// an APP1 segment go straight to the output, and the JPEG stream follows
// through a writerSkipper that drops the stream's own start-of-image marker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/error.h"
#include "platform/sink.h"

namespace lumacast {

// A byte sink over w that drops the first bytesToSkip bytes written through
// it and passes every later byte on. It neither owns, flushes nor closes w.
class writerSkipper : public platform::byteSink {
 public:
  writerSkipper(platform::byteSink& sink, int64_t skip) : w(sink), bytesToSkip(skip) {}

  // On success the count is the chunk's full length, dropped bytes included.
  // A failed write of w comes back as w reported it (dropped bytes not
  // counted), and bytesToSkip keeps its value.
  platform::writeResult Write(std::span<const uint8_t> data) override;

  platform::byteSink& w;
  int64_t bytesToSkip;
};

// The largest Exif block an APP1 segment's 16-bit length field can carry.
inline constexpr size_t maxExifBytes = 65533;

// Writes FF D8 to w, then, when exif is present (even empty), the APP1
// segment FF E1, its big-endian length (block + 2) and the block: one write
// each. Returns a writerSkipper over w dropping 2 bytes, or the first failed
// write's error unchanged. A block above maxExifBytes is refused before
// anything is written.
platform::result<writerSkipper> newWriterExif(platform::byteSink& w, std::optional<std::span<const uint8_t>> exif);

}  // namespace lumacast

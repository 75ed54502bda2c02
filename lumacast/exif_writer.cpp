/*
 * Splices an Exif block in front of an encoder's JPEG stream. newWriterExif writes the
 * start-of-image marker and the APP1 segment straight to w, then returns a writerSkipper over the
 * same w. That writer drops the 2-byte marker the encoder writes first, so the rest of the
 * encoder's stream follows the segment.
 */
#include "exif_writer.h"

#include <string>

namespace lumacast {

namespace {

// One write of the whole run; a short count with no error is a failure too.
platform::status writeAll(platform::byteSink& w, std::span<const uint8_t> data) {
  platform::writeResult r = w.Write(data);
  if (r.err) return r.err;
  if (r.count != static_cast<int64_t>(data.size())) return platform::error("short write");
  return std::nullopt;
}

}  // namespace

platform::writeResult writerSkipper::Write(std::span<const uint8_t> data) {
  if (bytesToSkip <= 0) return w.Write(data);
  int64_t length = static_cast<int64_t>(data.size());
  // A chunk that lies wholly within the skip never reaches w: with a skip of 2, a 1-byte chunk
  // leaves 1 to skip.
  if (length < bytesToSkip) {
    bytesToSkip -= length;
    return {length, std::nullopt};
  }
  // With a skip of 2 and a 10-byte chunk, bytes 2 to 9 go on, and a count of 8 from w is reported
  // as 10.
  platform::writeResult r = w.Write(data.subspan(static_cast<size_t>(bytesToSkip)));
  if (r.err) return r;
  r.count += bytesToSkip;
  bytesToSkip = 0;
  return r;
}

platform::result<writerSkipper> newWriterExif(platform::byteSink& w, std::optional<std::span<const uint8_t>> exif) {
  if (exif && exif->size() > maxExifBytes) {
    return platform::error("exif block of " + std::to_string(exif->size()) + " bytes exceeds the APP1 limit of " +
                           std::to_string(maxExifBytes) + " bytes");
  }
  writerSkipper writer(w, 2);
  const uint8_t soi[2] = {0xFF, 0xD8};
  if (auto err = writeAll(w, soi)) return *err;
  if (!exif) return writer;
  // The length counts its own 2 bytes: a 100-byte block gives 102, written as bytes 00 66.
  int64_t markerlen = static_cast<int64_t>(exif->size()) + 2;
  const uint8_t marker[4] = {0xFF, 0xE1, static_cast<uint8_t>(markerlen >> 8), static_cast<uint8_t>(markerlen & 0xFF)};
  if (auto err = writeAll(w, marker)) return *err;
  if (auto err = writeAll(w, *exif)) return *err;
  return writer;
}

}  // namespace lumacast

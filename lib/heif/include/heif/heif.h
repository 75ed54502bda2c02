// The HEIF reader (ISO/IEC 23008-12): the Exif block of a file and its
// primary image, a single HEVC item or a grid of HEVC tiles, decoded through
// libde265. The file is read by absolute offsets, never whole.
//
// Errors are values. The reader prints in two places only: each libde265
// warning as "warning: <text>" on standard output, and a failed read of an
// item's data as one dated line on standard error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/jpeg.h"
#include "platform/buffer.h"
#include "platform/error.h"
#include "platform/source.h"

namespace heif {

// An 8-bit planar YCbCr image that owns its planes. The planes always cover
// bounds, which start at (0, 0); a grid's planes may extend past them. Each
// plane holds whole rows of its stride.
struct decodedImage {
  platform::rawBuffer y, cb, cr;
  int yStride = 0;
  int cStride = 0;  // shared by cb and cr
  jpeg::subsampling ratio = jpeg::subsampling::ratio420;
  jpeg::rectangle bounds;

  // A view for the JPEG encoder; valid while this image lives unchanged.
  jpeg::ycbcrImage view() const;
};

// The Exif block: the data of the first "Exif" item less its first 4 bytes
// (the TIFF-header offset field), possibly empty. An item of fewer than
// 4 bytes is refused.
platform::result<std::vector<uint8_t>> readExif(platform::randomAccessSource& src);

// Decodes the primary image. A source that also offers random access is read
// at absolute offsets; any other is first read from its position to its end.
// Memory exhaustion comes back as an error value.
platform::result<decodedImage> decodeImage(platform::byteSource& src);

// Bytes in memory as a source of both kinds; the bytes are not copied.
class memorySource : public platform::byteSource, public platform::randomAccessSource {
 public:
  explicit memorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  platform::result<size_t> Read(std::span<uint8_t> buf) override;
  platform::result<size_t> ReadAt(std::span<uint8_t> buf, uint64_t offset) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace heif

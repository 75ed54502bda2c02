// HEVC decoding of one image item through libde265.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "heif/heif.h"
#include "platform/error.h"

namespace heif {

// What the reader takes from an "hvcC" property (ISO/IEC 14496-15 8.3.3):
// the parameter-set NAL units and the declared sample bit depths.
struct hevcConfig {
  std::vector<std::span<const uint8_t>> nalUnits;  // views into the property
  int lumaBitDepth = 8;
  int chromaBitDepth = 8;
};

// How far chroma is subsampled: the shift of a luma coordinate that gives
// its chroma coordinate, across and down.
inline int chromaShiftX(jpeg::subsampling r) { return r == jpeg::subsampling::ratio444 ? 0 : 1; }
inline int chromaShiftY(jpeg::subsampling r) { return r == jpeg::subsampling::ratio420 ? 1 : 0; }

platform::result<hevcConfig> parseHevcConfig(std::span<const uint8_t> hvcC);

// A decoded picture's conformance window as the decoder holds it. Every
// plane holds at least width x height samples of bitDepth bits, one byte
// each up to 8 bits, two (native-endian) above; a chroma plane may be
// smaller than the picture's subsampling asks (then it has no samples at
// all for a monochrome picture).
struct picture {
  struct plane {
    const uint8_t* data = nullptr;
    int stride = 0;  // bytes
    int width = 0;
    int height = 0;
    int bitDepth = 8;
  };
  int width = 0;  // luma, as the picture is shown
  int height = 0;
  jpeg::subsampling ratio = jpeg::subsampling::ratio420;
  plane planes[3];  // luma, blue and red difference
};

// One libde265 decoder context, reset for each item; no worker threads and
// no parameter changed from its default.
class hevcDecoder {
 public:
  static platform::result<std::unique_ptr<hevcDecoder>> create();  // "unable to create decoder"
  ~hevcDecoder();
  hevcDecoder(const hevcDecoder&) = delete;
  hevcDecoder& operator=(const hevcDecoder&) = delete;

  // Decodes the first picture of the config's NAL units followed by the
  // item's 4-byte length-prefixed NAL units. The picture's planes stay the
  // decoder's, valid until the next decode or the decoder's end.
  platform::result<picture> decode(const hevcConfig& config, std::span<const uint8_t> data);

 private:
  explicit hevcDecoder(void* context) : context_(context) {}
  void releasePicture();
  void* context_;
  bool holding_ = false;  // a picture is out, not yet released
};

// Writes a picture into img with its top-left sample at (x, y), which lies
// in the image, cut at the image's edges. Deeper samples are rounded to
// 8 bits. The chroma of the picture's place that the picture has no samples
// for (all of it for a monochrome picture) becomes neutral (128), so the
// whole place is written. The picture's subsampling is the image's.
void placePicture(const picture& pic, decodedImage& img, int x, int y);

}  // namespace heif

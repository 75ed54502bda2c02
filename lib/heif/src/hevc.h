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

platform::result<hevcConfig> parseHevcConfig(std::span<const uint8_t> hvcC);

// One libde265 decoder context, reset for each item; no worker threads and
// no parameter changed from its default.
class hevcDecoder {
 public:
  static platform::result<std::unique_ptr<hevcDecoder>> create();  // "unable to create decoder"
  ~hevcDecoder();
  hevcDecoder(const hevcDecoder&) = delete;
  hevcDecoder& operator=(const hevcDecoder&) = delete;

  // Decodes the first picture of the config's NAL units followed by the
  // item's 4-byte length-prefixed NAL units, into an 8-bit image of the
  // picture's conformance window. Samples of more than 8 bits are rounded to
  // 8; a monochrome picture gets neutral chroma.
  platform::result<decodedImage> decode(const hevcConfig& config, std::span<const uint8_t> data);

 private:
  explicit hevcDecoder(void* context) : context_(context) {}
  void* context_;
};

}  // namespace heif

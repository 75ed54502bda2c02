// One conversion of a HEIC file into a JPEG file that keeps its Exif block.
#pragma once

#include <string>

#include "platform/error.h"

namespace lumacast {

// Empty on success; otherwise the failure wrapped under the phrase of the
// step that failed ("failed to open input file", ...). May write the Exif
// warning and decoder warnings to standard output on the way.
platform::status convertHeicToJpg(const std::string& inputPath, const std::string& outputPath);

}  // namespace lumacast

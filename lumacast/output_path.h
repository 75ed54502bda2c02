// The default output path of lumacast.
#pragma once

#include <string>

#include "platform/paths.h"

namespace lumacast {

// The JPEG path next to inputPath: its directory part joined with its last
// element, whose extension (the text from the last '.' of inputPath, unless
// a separator comes after that dot) is replaced by ".jpg", and cleaned.
// Works on the text alone and cannot fail: "C:\pics\a.heic" gives
// "C:\pics\a.jpg", "photos\" gives "photos\photos.jpg" under Windows rules.
std::string generateOutputPath(const std::string& inputPath,
                               platform::pathFlavour flavour = platform::nativePathFlavour);

}  // namespace lumacast

#include "output_path.h"

#include <string_view>

namespace lumacast {

namespace {

// The tail of path from its last '.' on, scanning the whole text: a
// separator met first means there is none. A ':' does not stop the scan, so
// "x.heic:meta" has the extension ".heic:meta".
std::string_view extensionOf(std::string_view path, platform::pathFlavour flavour) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return path.substr(i - 1);
    if (platform::isPathSeparator(c, flavour)) break;
  }
  return {};
}

}  // namespace

std::string generateOutputPath(const std::string& inputPath, platform::pathFlavour flavour) {
  const std::string dir = platform::directoryPart(inputPath, flavour);
  std::string base = platform::lastElement(inputPath, flavour);
  // The extension is cut only where it lies inside the last element: the last
  // element of "\\server\sh.are" is "\", which keeps it whole.
  const std::string_view extension = extensionOf(inputPath, flavour);
  if (std::string_view(base).ends_with(extension)) base.resize(base.size() - extension.size());
  return platform::joinPath(dir, base + ".jpg", flavour);
}

}  // namespace lumacast

// Reads the Exif block of the input as a HEIF file.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "heif/heif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  heif::memorySource src(std::span<const uint8_t>(data, size));
  auto exif = heif::readExif(src);
  if (exif.ok()) fuzz::check(exif.value().size() <= size, "the Exif block comes from the file");
  else fuzz::check(!exif.error().text().empty(), "error has a message");
  return 0;
}

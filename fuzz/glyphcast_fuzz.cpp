// Runs the input through the hex decoder, then the bytes (the decoded ones
// when the input is valid hex, else the raw input) through the text
// extractor.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blobsift/blobsift.h"
#include "fuzz_common.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = platform::decodeHex(std::string_view(reinterpret_cast<const char*>(data), size));
  std::span<const uint8_t> stream(data, size);
  if (bytes.ok()) {
    fuzz::check(bytes.value().size() * 2 == size, "two digits per byte");
    stream = bytes.value();
  } else {
    fuzz::check(!bytes.error().text().empty(), "error has a message");
  }
  auto text = blobsift::Parse(stream);
  if (text.ok()) fuzz::check(text.value().size() + 5 <= stream.size(), "the text lies between the markers");
  return 0;
}

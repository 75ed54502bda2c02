#include "blobsift/blobsift.h"

#include <algorithm>

#include "platform/text.h"

namespace blobsift {

namespace {

constexpr uint8_t startPattern[] = {0x01, 0x2B};
constexpr uint8_t endPattern[] = {0x86, 0x84};

// Index of the first occurrence of pattern in stream, or -1.
int64_t findPatternIndex(std::span<const uint8_t> stream, std::span<const uint8_t> pattern) {
  const int64_t bound = static_cast<int64_t>(stream.size()) - static_cast<int64_t>(pattern.size());
  for (int64_t i = 0; i <= bound; ++i) {
    auto match = stream.subspan(static_cast<size_t>(i), pattern.size());
    if (std::equal(match.begin(), match.end(), pattern.begin())) return i;
  }
  return -1;
}

}  // namespace

platform::result<std::string> Parse(std::span<const uint8_t> stream) {
  const int64_t startIdx = findPatternIndex(stream, startPattern);
  if (startIdx == -1) return platform::error("start pattern not found");
  stream = stream.subspan(static_cast<size_t>(startIdx) + sizeof startPattern);

  const int64_t endIdx = findPatternIndex(stream, endPattern);
  if (endIdx == -1) return platform::error("end pattern not found");
  stream = stream.first(static_cast<size_t>(endIdx));

  const size_t prefix = platform::validUtf8(stream) ? 1 : 3;
  // The archive always puts its length byte(s) ahead of the text; a span
  // that cannot hold them is no text at all.
  if (stream.size() < prefix) return platform::error("text shorter than its prefix");
  auto text = stream.subspan(prefix);
  return std::string(text.begin(), text.end());
}

}  // namespace blobsift

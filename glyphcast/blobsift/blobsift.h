// Pulls the plain text out of the bytes of an archived attributed string by
// a plain search for the markers around it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"

namespace blobsift {

// The text between the first start marker (01 2B) and the first end marker
// (86 84) behind it, less a prefix of 1 byte when those bytes are valid
// UTF-8 and 3 bytes otherwise. Fails with "start pattern not found" or
// "end pattern not found", or "text shorter than its prefix" when the span
// cannot hold the prefix.
platform::result<std::string> Parse(std::span<const uint8_t> stream);

}  // namespace blobsift

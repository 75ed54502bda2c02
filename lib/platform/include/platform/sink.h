// The byte sink: a writable stream with one operation, Write.
#pragma once

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace platform {

struct writeResult {
  int64_t count = 0;  // bytes taken; equals the run's length on success
  status err;         // empty on success
};

class byteSink {
 public:
  virtual ~byteSink() = default;
  // Takes the whole run or reports an error. A count below the run's length
  // with no error is a short write, which callers treat as a failure.
  virtual writeResult Write(std::span<const uint8_t> data) = 0;
};

}  // namespace platform

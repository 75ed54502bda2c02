// System messages and path errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// The system's own text for an error code (errno on POSIX; on Windows the
// message table, US English first, then the default language, trailing CR/LF
// cut, or "winapi error #<code>" when there is none).
std::string systemMessage(int64_t code);

// "<op> <path>: <system message>", carrying the code.
error newPathError(std::string_view op, std::string_view path, int64_t code);

// The path error of the last failed system call of this thread.
error lastPathError(std::string_view op, std::string_view path);

// True when the failure behind e means the path does not exist: Windows
// codes 2, 3 and 53; ENOENT and ENOTDIR on POSIX.
bool isNotExist(const error& e);

}  // namespace platform

// The console process: arguments, standard streams, exit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sink.h"
#include "platform/source.h"

namespace platform {

// The argument vector as UTF-8 texts, program path first. On Windows it is
// split from the process's wide command line (argc/argv are not used): an
// empty command line gives the executable's own path alone, one of blanks
// only gives an empty vector. On POSIX it is argv as given.
std::vector<std::string> argumentVector(int argc, char** argv);

// The splitting rules of the Windows command line, on UTF-8 text.
std::vector<std::string> splitWindowsCommandLine(std::string_view line);

// Standard output and error as byte sinks. Bytes go out exactly as given;
// on Windows, a stream that is a console shows them as Unicode text decoded
// from UTF-8.
byteSink& standardOutput();
byteSink& standardError();

// Standard input; its path errors name "/dev/stdin".
byteSource& standardInput();

// Writes all of text to the sink, ignoring the outcome.
void writeText(byteSink& sink, std::string_view text);

// Ends the process at once with the status; open files are released by the
// system.
[[noreturn]] void exitProcess(int status);

}  // namespace platform

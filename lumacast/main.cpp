// lumacast: converts a HEIC photo into a JPEG file that keeps its Exif block,
// written to the given output path or next to the input with ".jpg".
#include <string>
#include <vector>

#include "convert.h"
#include "output_path.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/syserror.h"

namespace {

using platform::standardError;

[[noreturn]] void fail(const std::string& line) {
  platform::writeText(standardError(), line + "\n");
  platform::exitProcess(1);
}

[[noreturn]] void usage(const std::string& program) {
  platform::writeText(standardError(), "Usage: " + program + " <input-file-path> [output-file-path]\n");
  platform::writeText(standardError(), "Converts a HEIC file to JPG format.\n");
  fail("If output-file-path is not provided, saves to the same directory as input with .jpg extension.");
}

// True when the status query fails because the path does not exist; every
// other outcome, other failures included, lets the run go on.
bool doesNotExist(const std::string& path) {
  const platform::status err = platform::statPath(path);
  return err && platform::isNotExist(*err);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::argumentVector(argc, argv);

  // 1. Argument count. A command line of blanks only has no program path.
  if (args.size() != 2 && args.size() != 3) usage(args.empty() ? "lumacast" : args[0]);

  // 2. Input existence.
  const std::string& inputPath = args[1];
  if (doesNotExist(inputPath)) fail("Error: File '" + inputPath + "' does not exist.");

  std::string outputPath;
  if (args.size() == 3) {
    // 3. Explicit output path: its directory must exist, unless it is ".".
    outputPath = args[2];
    const std::string outputDir = platform::directoryPart(outputPath);
    if (outputDir != "." && doesNotExist(outputDir)) {
      fail("Error: Output directory '" + outputDir + "' does not exist.");
    }
  } else {
    // 4. Default output path, next to the input.
    outputPath = lumacast::generateOutputPath(inputPath);
  }

  // 5. Conversion.
  if (const platform::status err = lumacast::convertHeicToJpg(inputPath, outputPath)) {
    fail("Error converting file: " + err->text());
  }

  // 6. Success.
  platform::writeText(platform::standardOutput(),
                      "Successfully converted '" + inputPath + "' to '" + outputPath + "'\n");
  return 0;
}

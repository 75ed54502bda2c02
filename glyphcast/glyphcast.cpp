// glyphcast: prints the plain text held in the hex dump of an archived
// attributed string, taken from the first argument or from standard input.
#include <algorithm>
#include <string>
#include <vector>

#include "blobsift/blobsift.h"
#include "platform/console.h"
#include "platform/text.h"

namespace {

using platform::standardError;

[[noreturn]] void fail(const std::string& line) {
  platform::writeText(standardError(), line + "\n");
  platform::exitProcess(1);
}

// Every line of standard input, joined with nothing between them.
std::string readStandardInput() {
  std::string joined;
  platform::lineScanner lines(platform::standardInput());
  while (lines.scan()) joined.append(lines.line());
  if (lines.err()) fail("Error reading from stdin: " + lines.err()->text());
  return joined;
}

std::string withoutBlanks(std::string text) {
  for (char c : {' ', '\n', '\r', '\t'}) std::erase(text, c);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::argumentVector(argc, argv);
  const std::string program = args.empty() ? "glyphcast" : args[0];

  // 1-2. The hex text: the first argument, or else all of standard input.
  std::string hexInput = args.size() > 1 ? args[1] : readStandardInput();

  // 3-4. Clean-up and the empty check.
  hexInput = withoutBlanks(std::move(hexInput));
  if (hexInput.empty()) {
    platform::writeText(standardError(), "Error: No hex input provided\n");
    platform::writeText(standardError(), "Usage: " + program + " <hex_string>\n");
    fail("   or: echo \"hex_string\" | " + program);
  }

  // 5. Decoding.
  auto binaryData = platform::decodeHex(hexInput);
  if (!binaryData.ok()) fail("Error: Invalid hex string: " + binaryData.error().text());

  // 6. Extraction.
  auto text = blobsift::Parse(binaryData.value());
  if (!text.ok()) fail("Error: Failed to parse NSAttributedString data: " + text.error().text());

  // 7. The text alone, in one write.
  if (!text.value().empty()) platform::writeText(platform::standardOutput(), text.value());
  return 0;
}

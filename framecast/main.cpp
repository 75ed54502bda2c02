// framecast: the first frame of a GIF file as a baseline JPEG at quality 90.
#include <string>
#include <vector>

#include "gif/gif.h"
#include "jpeg/jpeg.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

void say(const std::string& line) { platform::writeText(platform::standardOutput(), line + "\n"); }

[[noreturn]] void fail(const std::string& step, const platform::error& err) {
  say(step + err.text());
  platform::exitProcess(1);
}

// The frame as the encoder reads it: its own rectangle on the screen, its
// indices from the top-left corner, its colour table.
struct jpegFrame {
  std::vector<jpeg::rgba> palette;
  jpeg::palettedImage image;
};

jpegFrame viewOf(const gif::frame& f) {
  jpegFrame v;
  v.palette.reserve(f.palette.size());
  for (const gif::rgba& c : f.palette) v.palette.push_back(jpeg::rgba{c.r, c.g, c.b, c.a});
  v.image.pix = f.pix;
  v.image.stride = f.width;
  v.image.palette = v.palette;
  v.image.bounds = {{f.left, f.top}, {f.left + f.width, f.top + f.height}};
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. Argument count.
  std::vector<std::string> args = platform::argumentVector(argc, argv);
  if (args.size() != 3) {
    say("Usage: framecast <source.gif> <destination.jpg>");
    platform::exitProcess(1);
  }

  // 2. Paths, as typed.
  const std::string& sourcePath = args[1];
  const std::string& destPath = args[2];

  // 3. Open the source.
  auto sourceFile = platform::file::openRead(sourcePath);
  if (!sourceFile.ok()) fail("Error opening source file: ", sourceFile.error());

  // 4. Decode every frame; nothing has been created yet.
  auto gifImage = gif::decodeAll(sourceFile.value());
  if (!gifImage.ok()) fail("Error decoding GIF: ", gifImage.error());

  // 5. Create the destination, emptied when it exists.
  auto destFile = platform::file::create(destPath, 0666);
  if (!destFile.ok()) fail("Error creating destination file: ", destFile.error());

  // 6. Encode the first frame.
  jpegFrame first = viewOf(gifImage.value().frames.front());
  const jpeg::options opts{90};
  if (auto err = jpeg::encode(destFile.value(), first.image, &opts)) fail("Error encoding JPEG: ", *err);

  // 7. Success line.
  say("Successfully converted " + sourcePath + " to " + destPath);

  // 8. Close the destination, then the source.
  destFile.value().close();
  sourceFile.value().close();
  return 0;
}

/*
 * Converts one HEIC file into a JPEG file: convertHeicToJpg opens the input and hands it to
 * convertOpen, which reads the Exif block, rewinds the same file, decodes the image, creates the
 * output and passes both to writeJpeg. A missing Exif block only prints a warning, and the JPEG is
 * then written without it. Each failure comes back wrapped with the phrase of its step, and each
 * file that was opened is closed before the status returns.
 */
#include "convert.h"

#include <optional>
#include <vector>

#include "exif_writer.h"
#include "heif/heif.h"
#include "jpeg/jpeg.h"
#include "platform/console.h"
#include "platform/files.h"

namespace lumacast {

namespace {

constexpr int jpegQuality = 95;

// Writes the image with or without the Exif splice, into an output that is
// open and empty. The caller closes it.
platform::status writeJpeg(platform::file& output, const heif::decodedImage& img,
                           const std::optional<std::vector<uint8_t>>& exif) {
  const jpeg::options opts{jpegQuality};
  const jpeg::image view = img.view();
  platform::status err;
  if (exif) {
    // The writer has already put FF D8 and the APP1 segment into output, and it drops the first 2
    // bytes the encoder writes.
    auto writer = newWriterExif(output, std::span<const uint8_t>(*exif));
    if (!writer.ok()) return writer.error().wrap("failed to create EXIF writer");
    err = jpeg::encode(writer.value(), view, &opts);
  } else {
    err = jpeg::encode(output, view, &opts);
  }
  if (err) return std::move(*err).wrap("failed to encode JPEG");
  return std::nullopt;
}

platform::status convertOpen(platform::file& input, const std::string& inputPath, const std::string& outputPath) {
  std::optional<std::vector<uint8_t>> exif;
  auto block = heif::readExif(input);
  if (block.ok()) {
    exif = std::move(block.value());
  } else {
    platform::writeText(platform::standardOutput(),
                        "Warning: no EXIF from " + inputPath + ": " + block.error().text() + "\n");
  }

  // readExif moved the read position, and decodeImage has to read the file from its start.
  input.rewind();
  auto img = heif::decodeImage(input);
  if (!img.ok()) return img.error().wrap("failed to decode HEIC image");

  auto output = platform::file::create(outputPath, 0644);
  if (!output.ok()) return output.error().wrap("failed to create output file");
  platform::status err = writeJpeg(output.value(), img.value(), exif);
  output.value().close();
  return err;
}

}  // namespace

platform::status convertHeicToJpg(const std::string& inputPath, const std::string& outputPath) {
  auto input = platform::file::openRead(inputPath);
  if (!input.ok()) return input.error().wrap("failed to open input file");
  platform::status err = convertOpen(input.value(), inputPath, outputPath);
  input.value().close();
  return err;
}

}  // namespace lumacast

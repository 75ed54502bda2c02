// Platform pieces that are the same on every system.
#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/syserror.h"

namespace platform {

error newPathError(std::string_view op, std::string_view path, int64_t code) {
  std::string msg;
  msg.reserve(op.size() + path.size() + 40);
  msg.append(op).append(" ").append(path).append(": ").append(systemMessage(code));
  return error(std::move(msg)).withSystemCode(code);
}

void writeText(byteSink& sink, std::string_view text) {
  (void)sink.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

file::file(file&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

file::~file() { close(); }

result<size_t> bufferedSource::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return size_t{0};
  if (pos_ == len_) {
    // Large reads go straight through; small ones refill the buffer.
    if (buf.size() >= sizeof buf_) return inner_.Read(buf);
    auto r = inner_.Read(buf_);
    if (!r.ok()) return r.error();
    pos_ = 0;
    len_ = r.value();
    if (len_ == 0) return size_t{0};
  }
  size_t n = std::min(buf.size(), len_ - pos_);
  std::memcpy(buf.data(), buf_ + pos_, n);
  pos_ += n;
  return n;
}

// Windows rules for splitting a command line (the ones the C runtime uses for
// arguments after the first): blanks and tabs separate outside quotes; 2n
// backslashes before a quote give n backslashes and the quote toggles quoting;
// 2n+1 give n backslashes and a literal quote; inside quotes a doubled quote
// gives one quote; backslashes elsewhere are literal.
std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string arg;
    bool quoted = false;
    size_t slashes = 0;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          ++i;
          quoted = false;
        } else {
          quoted = !quoted;
        }
        slashes = 0;
        continue;
      }
      arg.append(slashes, '\\');
      slashes = 0;
      if ((c == ' ' || c == '\t') && !quoted) break;
      arg.push_back(c);
    }
    arg.append(slashes, '\\');
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform

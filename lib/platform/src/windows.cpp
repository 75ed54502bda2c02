// The Windows side of the platform seam: the only code that includes
// <windows.h>. Texts cross it as UTF-8; paths go to the system as UTF-16.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace platform {

namespace {

// Sizes the text with a first call, then converts into a string of that length. Empty input
// returns before any call.
std::wstring toWide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Uses the same two passes as toWide, in the other direction.
std::string toUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string formatMessage(DWORD code, DWORD lang) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // buf, which must later be freed with LocalFree.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // An empty result means there is no message in that language; systemMessage then tries the next
  // source.
  if (n == 0 || buf == nullptr) return {};
  std::wstring text(buf, n);
  LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return toUtf8(text);
}

bool isConsole(HANDLE h) {
  DWORD mode;
  // GetConsoleMode succeeds only for console handles, so a redirected file or pipe counts as not a
  // console. A null handle means there is no such standard handle.
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

writeResult writeHandle(HANDLE h, std::span<const uint8_t> data, std::string_view path) {
  writeResult out;
  while (static_cast<size_t>(out.count) < data.size()) {
    // WriteFile takes a DWORD count, so each call writes at most 2^30 bytes. Short writes are
    // continued, and on failure count holds the bytes already written.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - out.count, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(h, data.data() + out.count, chunk, &done, nullptr)) {
      out.err = lastPathError("write", path);
      return out;
    }
    out.count += done;
  }
  return out;
}

class handleSink : public byteSink {
 public:
  handleSink(DWORD which, const char* name) : which_(which), name_(name) {}
  writeResult Write(std::span<const uint8_t> data) override {
    // The handle is looked up on each write, so a standard handle replaced after construction is
    // used.
    HANDLE h = GetStdHandle(which_);
    if (!isConsole(h)) return writeHandle(h, data, name_);
    // A console shows Unicode text: hand it UTF-16.
    std::wstring w = toWide({reinterpret_cast<const char*>(data.data()), data.size()});
    size_t done = 0;
    while (done < w.size()) {
      DWORD n = 0;
      std::u16string_view rest(reinterpret_cast<const char16_t*>(w.data()) + done, w.size() - done);
      DWORD chunk = static_cast<DWORD>(utf16PieceLength(rest, 16384));
      // A write that takes zero units is a failure, since otherwise done would never advance.
      if (!WriteConsoleW(h, w.data() + done, chunk, &n, nullptr) || n == 0) {
        return {0, lastPathError("write", name_)};
      }
      done += n;
    }
    // Reports the UTF-8 byte count of the input, not the number of UTF-16 units the console took.
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }

 private:
  DWORD which_;
  const char* name_;
};

class stdinSource : public byteSource {
 public:
  result<size_t> Read(std::span<uint8_t> buf) override {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(h)) return readConsole(h, buf);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
    if (!ReadFile(h, buf.data(), chunk, &n, nullptr)) {
      DWORD code = GetLastError();
      // A closed pipe writer and the end of a file both end the input as a zero-length read.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return size_t{0};
      return newPathError("read", "/dev/stdin", code);
    }
    return static_cast<size_t>(n);
  }

 private:
  // Typed text arrives as UTF-16 and leaves as UTF-8; a Ctrl+Z in a read
  // ends the input. A pair's first half at the end of a read waits for the
  // second, which the next read brings.
  result<size_t> readConsole(HANDLE h, std::span<uint8_t> buf) {
    while (pending_.empty()) {
      if (ended_) return size_t{0};
      // One slot more than the 1024 read, so that a held first half of a pair can go in front.
      wchar_t wbuf[1 + 1024];
      size_t held = 0;
      if (firstHalf_) {
        wbuf[held++] = firstHalf_;
        firstHalf_ = 0;
      }
      DWORD n = 0;
      if (!ReadConsoleW(h, wbuf + held, 1024, &n, nullptr)) return newPathError("read", "/dev/stdin", GetLastError());
      // A read of zero units means the input has ended.
      if (n == 0) ended_ = true;
      std::wstring_view text(wbuf, held + n);
      if (size_t z = text.find(L'\x1a'); z != std::wstring_view::npos) {
        text = text.substr(0, z);
        ended_ = true;
      }
      // A trailing high surrogate is kept back only while input goes on; after the end it is
      // converted alone.
      if (!ended_ && !text.empty() && highSurrogate(static_cast<char16_t>(text.back()))) {
        firstHalf_ = text.back();
        text.remove_suffix(1);
      }
      pending_ = toUtf8(text);
    }
    // A small buf drains pending_ over several reads before the console is read again.
    size_t n = std::min(buf.size(), pending_.size());
    std::copy_n(pending_.begin(), n, buf.begin());
    pending_.erase(0, n);
    return n;
  }

  // Converted UTF-8 that has not yet been returned.
  std::string pending_;
  // A held first half of a surrogate pair; 0 when none is held.
  wchar_t firstHalf_ = 0;
  // Once set, every console read returns 0.
  bool ended_ = false;
};

// file keeps its handle as intptr_t, and its -1 for no handle matches INVALID_HANDLE_VALUE.
HANDLE asHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

// Tries US English first, then language 0 (the system's own search), and last a numbered text such
// as "winapi error #5".
std::string systemMessage(int64_t code) {
  DWORD c = static_cast<DWORD>(code);
  std::string text = formatMessage(c, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = formatMessage(c, 0);
  if (text.empty()) text = "winapi error #" + std::to_string(c);
  return text;
}

error lastPathError(std::string_view op, std::string_view path) {
  return newPathError(op, path, static_cast<int64_t>(GetLastError()));
}

// Walks the whole cause chain. A bad network path counts as missing along with missing files and
// folders.
bool isNotExist(const error& e) {
  for (const error* cur = &e; cur != nullptr; cur = cur->cause()) {
    int64_t c = cur->systemCode();
    if (c == ERROR_FILE_NOT_FOUND || c == ERROR_PATH_NOT_FOUND || c == ERROR_BAD_NETPATH) return true;
  }
  return false;
}

// argc and argv are ignored; the UTF-16 command line is used so that non-ASCII arguments survive.
// With an empty line the program path becomes the only argument.
std::vector<std::string> argumentVector(int, char**) {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr || *line == L'\0') {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      // A result that fills the whole buffer may be truncated, so the buffer doubles from MAX_PATH
      // until the path fits.
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    return {toUtf8(path)};
  }
  return splitWindowsCommandLine(toUtf8(line));
}

byteSink& standardOutput() {
  static handleSink sink(STD_OUTPUT_HANDLE, "/dev/stdout");
  return sink;
}

byteSink& standardError() {
  static handleSink sink(STD_ERROR_HANDLE, "/dev/stderr");
  return sink;
}

byteSource& standardInput() {
  static stdinSource source;
  return source;
}

void exitProcess(int status) { std::exit(status); }

// The system answers an empty path with "path not found"; it fails as a
// missing file instead.
result<file> file::openRead(const std::string& path) {
  if (path.empty()) return newPathError("open", path, ERROR_FILE_NOT_FOUND);
  // Others may still read and write the file while it is open.
  HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastPathError("open", path);
  return file(reinterpret_cast<intptr_t>(h), path);
}

result<file> file::create(const std::string& path, unsigned permissions) {
  if (path.empty()) return newPathError("open", path, ERROR_FILE_NOT_FOUND);
  // Only the owner-write bit 0200 is tested; without it the file is created read-only.
  // CREATE_ALWAYS truncates an existing file.
  DWORD attrs = (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, CREATE_ALWAYS, attrs, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastPathError("open", path);
  return file(reinterpret_cast<intptr_t>(h), path);
}

writeResult file::Write(std::span<const uint8_t> data) { return writeHandle(asHandle(handle_), data, path_); }

result<size_t> file::Read(std::span<uint8_t> buf) {
  DWORD n = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  if (!ReadFile(asHandle(handle_), buf.data(), chunk, &n, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return newPathError("read", path_, code);
  }
  return static_cast<size_t>(n);
}

result<size_t> file::ReadAt(std::span<uint8_t> buf, uint64_t offset) {
  // A positioned ReadFile moves the file pointer; put it back afterwards so
  // that reads in order are not disturbed.
  LARGE_INTEGER zero{}, here{};
  // If the current position cannot be read, nothing is restored.
  bool restore = SetFilePointerEx(asHandle(handle_), zero, &here, FILE_CURRENT) != 0;
  struct restorer {
    HANDLE h;
    bool on;
    LARGE_INTEGER at;
    // Runs on every return, including an error return, so the pointer is put back either way.
    ~restorer() {
      if (on) (void)SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    }
  } guard{asHandle(handle_), restore, here};
  size_t got = 0;
  while (got < buf.size()) {
    OVERLAPPED ov{};
    uint64_t at = offset + got;
    // The offset is split into 32-bit halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(buf.size() - got, 1u << 30));
    if (!ReadFile(asHandle(handle_), buf.data() + got, chunk, &n, &ov)) {
      DWORD code = GetLastError();
      // At the end of the file the loop stops and returns a short count rather than an error.
      if (code == ERROR_HANDLE_EOF) break;
      return newPathError("read", path_, code);
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

void file::rewind() {
  if (handle_ != -1) (void)SetFilePointer(asHandle(handle_), 0, nullptr, FILE_BEGIN);
}

void file::close() {
  if (handle_ != -1) (void)CloseHandle(asHandle(handle_));
  handle_ = -1;
}

status statPath(const std::string& path) {
  // Only reachability is tested and the attributes are discarded. An empty path reports path not
  // found, which isNotExist counts as missing.
  if (path.empty()) return newPathError("GetFileAttributesEx", path, ERROR_PATH_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) {
    return lastPathError("GetFileAttributesEx", path);
  }
  return std::nullopt;
}

// Large pages need a privilege that consoles do not hold, so large buffers
// come from the heap like small ones.
uint8_t* allocateRaw(size_t n) { return n == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(n)); }

// The size is not needed because allocateRaw takes every block from malloc here.
void freeRaw(uint8_t* p, size_t) { std::free(p); }

// The Windows heap has no setting for when it hands freed memory back.
void keepFreedHeapMemory() {}

}  // namespace platform

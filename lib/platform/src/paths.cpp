// Lexical path rules. Only the bytes '\', '/', '.', ':' and '?' are tested,
// and none of them occurs inside a multi-byte UTF-8 character, so the rules
// work byte by byte.
#include "platform/paths.h"

namespace platform {

namespace {

bool isWindows(pathFlavour flavour) { return flavour == pathFlavour::windows; }

char outputSeparator(pathFlavour flavour) { return isWindows(flavour) ? '\\' : '/'; }

// ASCII letters in any case; every other byte exactly.
bool equalsFolded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The index of the count-th separator at or after from, or the length of
// path when there are fewer.
size_t nthSeparator(std::string_view path, size_t from, int count, pathFlavour flavour) {
  for (size_t i = from; i < path.size(); ++i) {
    if (isPathSeparator(path[i], flavour) && --count == 0) return i;
  }
  return path.size();
}

size_t volumeLength(std::string_view p, pathFlavour flavour) {
  if (!isWindows(flavour)) return 0;
  auto sep = [flavour](char c) { return isPathSeparator(c, flavour); };
  // A drive; the first byte need not be a letter.
  if (p.size() >= 2 && p[1] == ':') return 2;
  if (p.empty() || !sep(p[0])) return 0;
  // \\.\UNC\host\share: a share reached through the device namespace.
  if (p.size() >= 7 && sep(p[1]) && p[2] == '.' && sep(p[3]) && equalsFolded(p.substr(4, 3), "unc") &&
      (p.size() == 7 || sep(p[7]))) {
    return nthSeparator(p, 8, 2, flavour);
  }
  // \\.\device, \\?\device, \??\device.
  if (p.size() >= 3 && ((sep(p[1]) && (p[2] == '.' || p[2] == '?')) || (p[1] == '?' && p[2] == '?')) &&
      (p.size() == 3 || sep(p[3]))) {
    if (p.size() == 3) return 3;
    return nthSeparator(p, 4, 1, flavour);
  }
  // \\host\share.
  if (p.size() >= 2 && sep(p[1])) return nthSeparator(p, 2, 2, flavour);
  return 0;
}

std::string writtenVolume(std::string_view path, size_t length, pathFlavour flavour) {
  std::string vol(path.substr(0, length));
  if (isWindows(flavour)) {
    for (char& c : vol) {
      if (c == '/') c = '\\';
    }
  }
  return vol;
}

// The cleaned text, built left to right over the original; it notes whether
// a byte was ever written where the original holds a different one.
class cleanedText {
 public:
  explicit cleanedText(std::string_view original) : original_(original) {}

  void put(char c) {
    const size_t at = text_.size();
    if (!rewritten_ && (at >= original_.size() || original_[at] != c)) rewritten_ = true;
    text_.push_back(c);
  }
  void cut(size_t length) { text_.resize(length); }
  size_t size() const { return text_.size(); }
  char at(size_t i) const { return text_[i]; }
  bool rewritten() const { return rewritten_; }
  std::string& text() { return text_; }

 private:
  std::string_view original_;
  std::string text_;
  bool rewritten_ = false;
};

// Cleans path, whose first volLength bytes are its volume name.
std::string cleanBehindVolume(std::string_view path, size_t volLength, pathFlavour flavour) {
  auto sep = [flavour](char c) { return isPathSeparator(c, flavour); };
  const char separator = outputSeparator(flavour);
  const std::string vol = writtenVolume(path, volLength, flavour);
  const std::string_view rest = path.substr(volLength);
  if (rest.empty()) {
    if (volLength > 1 && sep(path[0]) && sep(path[1])) return vol;
    return std::string(path) + ".";
  }

  const bool rooted = sep(rest[0]);
  const size_t n = rest.size();
  cleanedText out(rest);
  size_t r = 0;
  // Below this length the text holds only the root or leading ".." elements,
  // which a later ".." must not remove.
  size_t fixed = 0;
  if (rooted) {
    out.put(separator);
    r = fixed = 1;
  }
  while (r < n) {
    if (sep(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || sep(rest[r + 1]))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || sep(rest[r + 2]))) {
      r += 2;
      if (out.size() > fixed) {
        size_t w = out.size() - 1;
        while (w > fixed && !sep(out.at(w))) --w;
        out.cut(w);
      } else if (!rooted) {
        if (out.size() > 0) out.put(separator);
        out.put('.');
        out.put('.');
        fixed = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && out.size() != 0)) out.put(separator);
      for (; r < n && !sep(rest[r]); ++r) out.put(rest[r]);
    }
  }
  if (out.size() == 0) out.put('.');

  std::string& text = out.text();
  if (isWindows(flavour) && volLength == 0 && out.rewritten()) {
    // Keep a rewritten path from turning into a drive ("a\..\c:x" must not
    // become "c:x") or into a device path ("\a\..\??\c:" must not become
    // "\??\c:").
    bool colon = false;
    for (char c : text) {
      if (sep(c)) break;
      if (c == ':') {
        colon = true;
        break;
      }
    }
    if (colon) {
      text.insert(0, ".\\");
    } else if (text.size() >= 3 && sep(text[0]) && text[1] == '?' && text[2] == '?') {
      text.insert(0, "\\.");
    }
  }
  return vol + text;
}

}  // namespace

bool isPathSeparator(char c, pathFlavour flavour) { return c == '/' || (isWindows(flavour) && c == '\\'); }

std::string_view volumeName(std::string_view path, pathFlavour flavour) {
  return path.substr(0, volumeLength(path, flavour));
}

std::string cleanPath(std::string_view path, pathFlavour flavour) {
  return cleanBehindVolume(path, volumeLength(path, flavour), flavour);
}

std::string directoryPart(std::string_view path, pathFlavour flavour) {
  const size_t volLength = volumeLength(path, flavour);
  const std::string vol = writtenVolume(path, volLength, flavour);
  size_t end = path.size();
  while (end > volLength && !isPathSeparator(path[end - 1], flavour)) --end;
  const std::string dir = cleanBehindVolume(path.substr(volLength, end - volLength), 0, flavour);
  if (dir == "." && vol.size() > 2) return vol;
  return vol + dir;
}

std::string lastElement(std::string_view path, pathFlavour flavour) {
  while (!path.empty() && isPathSeparator(path.back(), flavour)) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path, flavour));
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1], flavour)) --start;
  path.remove_prefix(start);
  if (path.empty()) return std::string(1, outputSeparator(flavour));
  return std::string(path);
}

std::string joinPath(std::string_view dir, std::string_view name, pathFlavour flavour) {
  if (dir.empty() && name.empty()) return {};
  std::string joined(dir);
  if (dir.empty()) {
    joined.assign(name);
  } else if (isPathSeparator(dir.back(), flavour)) {
    while (!name.empty() && isPathSeparator(name.front(), flavour)) name.remove_prefix(1);
    joined.append(name);
  } else if (isWindows(flavour) && dir.back() == ':') {
    // "C:" and "a" give "C:a", relative to the drive's current directory.
    joined.append(name);
  } else if (!name.empty()) {
    joined.push_back(outputSeparator(flavour));
    joined.append(name);
  }
  return cleanPath(joined, flavour);
}

}  // namespace platform

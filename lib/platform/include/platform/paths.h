// Lexical path rules: volume name, directory part, last element, join and
// cleaning. Pure functions on UTF-8 bytes; nothing here asks the file system.
//
// Two flavours:
// - windows: '\' and '/' both separate elements; a path may begin with a
//   volume name (a drive "C:", a share "\\host\share", a device such as
//   "\\?\C:" or "\\.\UNC\host\share"), which stays in front; results are
//   written with '\' alone.
// - posix: '/' is the only separator, there are no volume names, results are
//   written with '/'.
// nativePathFlavour is the flavour of the system the program is built for;
// every function takes it by default, and both flavours run on every system.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class pathFlavour { windows, posix };

#ifdef _WIN32
inline constexpr pathFlavour nativePathFlavour = pathFlavour::windows;
#else
inline constexpr pathFlavour nativePathFlavour = pathFlavour::posix;
#endif

// True when c separates path elements under the flavour.
bool isPathSeparator(char c, pathFlavour flavour = nativePathFlavour);

// The volume name at the front of path exactly as written (its separators
// unchanged); empty when there is none, and always empty for posix.
std::string_view volumeName(std::string_view path, pathFlavour flavour = nativePathFlavour);

// The lexically shortest equivalent of path: runs of separators count as
// one, "." elements go, ".." removes the element before it (a leading ".."
// of a relative path stays, one right behind the root goes), no separator
// trails except the root. An empty path, or a relative one that reduces to
// nothing, gives ".". Under windows the volume name stays in front and a
// rewritten relative path whose first element holds ':' gets ".\" in front
// (so that it cannot turn into a drive), a rewritten rooted one that begins
// with "\??" gets "\." in front (so that it cannot turn into a device path).
std::string cleanPath(std::string_view path, pathFlavour flavour = nativePathFlavour);

// Everything before the last element: the volume name followed by the
// cleaned text up to the last separator. Never empty: "." when there is
// nothing, the volume name alone when that is a share or device
// ("\\host\share\a" gives "\\host\share\"), "C:." for "C:a".
std::string directoryPart(std::string_view path, pathFlavour flavour = nativePathFlavour);

// What follows the last separator once trailing separators and the volume
// name are dropped. Never empty: a single separator when nothing is left
// (a root, a volume name alone, an empty path).
std::string lastElement(std::string_view path, pathFlavour flavour = nativePathFlavour);

// dir and name joined and cleaned: a separator goes between them unless dir
// ends with one (then name loses its leading separators) or, under windows,
// with ':' ("C:" and "a" give "C:a"). An empty part is left out; two empty
// parts give an empty text.
std::string joinPath(std::string_view dir, std::string_view name, pathFlavour flavour = nativePathFlavour);

}  // namespace platform

// Copyright Tolvaro. POSIX path arithmetic as text.
#include "platform/path/posix.h"

namespace platform::path {
namespace {

// Cuts and rebuilds paths as text. join and resolve only assemble a string and leave the cleaning
// to normalize, while basename and dirname cut at the last slash without normalizing, and extname
// works on what basename returns. Trailing slashes are stripped down to one at the least, so "///"
// becomes "/" and callers can detect the root with a single comparison.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The bound includes path.size() so that the text after the last slash is taken too; `start`
  // then moves past the end and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." is never removed by a later one. "a/../../b" becomes "../b", while
      // "/a/../../b" becomes "/b", since the second ".." has nothing left to remove.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return absolute ? std::string("/") : std::string(".");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || absolute) out += '/';
    out += parts[i];
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
  std::vector<std::string> used;
  // Walks from the end and stops at the first absolute part it meets: {"/a", "b", "/c", "d"} gives
  // "/c/d".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    used.insert(used.begin(), *it);
    if (is_absolute(*it)) break;
  }
  if (used.empty() || !is_absolute(used.front())) used.insert(used.begin(), "/");
  return join(used);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view stripped = strip_trailing_slashes(path);
  if (stripped == "/") return "";
  size_t slash = stripped.rfind('/');
  std::string_view name = slash == std::string_view::npos ? stripped : stripped.substr(slash + 1);
  // The length test comes first so that the subtraction cannot wrap, and being strict it keeps a
  // name that equals `ext`: ".txt" stays ".txt".
  if (!ext.empty() && name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
    name.remove_suffix(ext.size());
  }
  return std::string(name);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view stripped = strip_trailing_slashes(path);
  if (stripped == "/") return "/";
  size_t slash = stripped.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Repeated slashes before the last part need a second strip: "/a//b" is cut to "/a/" and then to
  // "/a".
  std::string_view dir = strip_trailing_slashes(stripped.substr(0, slash));
  if (dir.empty()) return "/";
  return std::string(dir);
}

std::string extname(std::string_view path) {
  std::string name = basename(path);
  size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return "";
  size_t dot = name.rfind('.');
  // For ".bashrc" the last dot is at 0 and the first other character at 1, so there is no
  // extension; "a.tar.gz" gives ".gz".
  if (dot == std::string::npos || dot < first) return "";
  return name.substr(dot);
}

bool is_within(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return is_absolute(path);
  // The slash after the prefix is what keeps "/ab" from counting as inside "/a".
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

}  // namespace platform::path

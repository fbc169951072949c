// Copyright Tolvaro. POSIX path arithmetic as text: nothing here touches the file system.
//
// Paths are byte strings split at "/". The rules, which docs/page-api.md gives with examples:
// - normalize: repeated "/" become one, "." parts go, ".." removes the part before it (at the
//   root it is dropped; at the start of a relative path it stays); no trailing "/" except for
//   "/" itself; the empty path is ".".
// - join: the non-empty parts joined with "/", then normalized; no non-empty part gives ".".
// - resolve: the parts from the last absolute one on, joined and normalized; a page has no
//   working directory, so without an absolute part the parts are taken from "/".
// - basename: the last part, trailing "/" ignored ("" for "" and "/"); with `ext`, a name that
//   ends with it (and is longer) loses it.
// - dirname: all but the last part, trailing "/" ignored: "." when nothing is left of a relative
//   path, "/" for an absolute one.
// - extname: the name's text from its last ".", where the dots that start the name do not count
//   ("" when there is no other dot).
// - is_absolute: the path starts with "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::path {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts);
std::string basename(std::string_view path, std::string_view ext = {});
std::string dirname(std::string_view path);
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// True when `path` (normalized, absolute) is `dir` itself or lies below it (both normalized).
bool is_within(std::string_view path, std::string_view dir);

}  // namespace platform::path

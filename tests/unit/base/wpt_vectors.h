// Copyright Tolvaro. Reading the web-platform-tests JSON vectors of the URL tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace platform::testing {

// The vectors are JavaScript strings written as JSON, and some hold lone UTF-16 surrogates
// ("\uD83D" alone). The URL and URL Pattern APIs take such a string as a USVString, which turns
// each lone surrogate into U+FFFD before parsing; the JSON reader refuses them, so they are
// rewritten to "\uFFFD" first. Escaped backslashes and surrogate pairs stay as they are.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t at, unsigned& value) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    value = static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned unit = 0, next = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
    } else if (hex4(i, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
      bool paired = unit <= 0xDBFF && hex4(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF;
      out += paired ? text.substr(i, 12) : "\\uFFFD";
      i += paired ? 11 : 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The vectors of `name` in TOLVARO_WPT_DIR, or nothing when the folder does not have them.
inline std::optional<nlohmann::json> load_wpt_vectors(const std::string& name) {
  std::ifstream file(std::filesystem::path(TOLVARO_WPT_DIR) / name);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace platform::testing

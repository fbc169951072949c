// Copyright Tolvaro. Writing the manifest's records as C++ expressions.
#include "tools/manifest_gen/emit.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace tolvaro::manifest::gen {

// Works byte by byte and returns the quotes as well. The result may be several adjacent literals,
// which the compiler joins into one, so callers can use it wherever a single literal fits.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  size_t run = 0;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u >= 0x7f || c == '?') {
      char buf[8];
      // The escape has exactly three octal digits because C++ reads at most three: a byte 1
      // followed by the character 7 becomes \0017 and cannot merge into another value. The
      // question mark is escaped too, so that no trigraph can form.
      std::snprintf(buf, sizeof buf, "\\%03o", u);
      out += buf;
    } else {
      out += c;
    }
    // Long texts are split into adjacent literals, one per source line.
    if (++run >= 96 || c == '\n') {
      // The run counts input bytes, not the longer escaped output. Text that ends in a newline
      // therefore closes with an empty literal, which adds nothing.
      out += "\"\n\"";
      run = 0;
    }
  }
  return out + "\"";
}

// The explicit size keeps embedded zero bytes; building the string from the literal alone would
// stop at the first one.
std::string string_expr(std::string_view text) {
  return "std::string(" + literal(text) + ", " + std::to_string(text.size()) + ")";
}

// The counter is shared by the whole process, so names do not repeat between records, but they do
// depend on the order in which expressions are written.
std::string next_variable() {
  static uint64_t counter = 0;
  return "v" + std::to_string(counter++);
}

std::string double_expr(double value) {
  char buf[64];
  // Seventeen significant digits are enough for a double to read back as the same value; 0.1 is
  // written as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  std::string out = buf;
  // A whole number prints without a point, so 3 becomes 3.0 and stays a floating literal, while
  // 1e+20 is left as it is.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

// Recurses through arrays and objects. Unsigned, signed and floating numbers get separate forms so
// that the rebuilt value has the same JSON number type as the one read.
std::string json_expr(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return "nlohmann::json(nullptr)";
    case T::boolean:
      return value.get<bool>() ? "nlohmann::json(true)" : "nlohmann::json(false)";
    case T::number_unsigned:
      return "nlohmann::json(std::uint64_t{" + std::to_string(value.get<uint64_t>()) + "ULL})";
    case T::number_integer: {
      auto n = value.get<int64_t>();
      // The smallest value cannot be written as a literal: C++ reads a minus sign applied to
      // 9223372036854775808, which does not fit in a signed 64-bit integer.
      if (n == std::numeric_limits<int64_t>::min()) {
        return "nlohmann::json(std::numeric_limits<std::int64_t>::min())";
      }
      return "nlohmann::json(std::int64_t{" + std::to_string(n) + "LL})";
    }
    case T::number_float:
      return "nlohmann::json(double{" + double_expr(value.get<double>()) + "})";
    case T::string:
      return "nlohmann::json(" + string_expr(value.get_ref<const std::string&>()) + ")";
    case T::binary:
      return "nlohmann::json(nullptr)";
    case T::array: {
      if (value.empty()) return "nlohmann::json::array()";
      // The array is named explicitly because a bare brace list of string and value pairs would be
      // taken for an object.
      std::string out = "nlohmann::json::array({";
      for (size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + json_expr(value[i]);
      return out + "})";
    }
    case T::object: {
      if (value.empty()) return "nlohmann::json::object()";
      std::string out = "nlohmann::json::object({";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        out += (first ? "{" : ", {") + string_expr(key) + ", " + json_expr(item) + "}";
        first = false;
      }
      return out + "})";
    }
  }
  return "nlohmann::json(nullptr)";
}

// Sets the parsed parts directly, so the emitted code rebuilds the address without parsing it. The
// lambda captures nothing, as its body holds only constants.
std::string url_expr(const platform::url::Url& url) {
  std::string var = next_variable();
  std::string out = "[] {\n platform::url::Url " + var + ";\n";
  auto set = [&](const char* member, const std::string& expr) {
    out += " " + var + "." + member + " = " + expr + ";\n";
  };
  set("scheme", string_expr(url.scheme));
  set("username", string_expr(url.username));
  set("password", string_expr(url.password));
  // Optional parts are assigned only when present, which keeps an absent query distinct from an
  // empty one. The host kind is emitted as its number, so generator and program must agree on the
  // numbering of HostKind.
  if (url.host) {
    set("host", "platform::url::Host{static_cast<platform::url::HostKind>(" +
                    std::to_string(static_cast<int>(url.host->kind)) + "), " +
                    string_expr(url.host->text) + "}");
  }
  if (url.port) set("port", "std::uint16_t{" + std::to_string(*url.port) + "}");
  set("has_opaque_path", url.has_opaque_path ? "true" : "false");
  set("opaque_path", string_expr(url.opaque_path));
  set("path", cpp_expr(url.path));
  if (url.query) set("query", string_expr(*url.query));
  if (url.fragment) set("fragment", string_expr(*url.fragment));
  return out + " return " + var + ";\n}()";
}

std::string cpp_expr(bool v) { return v ? "true" : "false"; }
std::string cpp_expr(double v) { return double_expr(v); }
// The integer forms name their exact type, so the value also fits where the type matters, such as
// inside an optional or a variant.
std::string cpp_expr(int32_t v) { return "std::int32_t{" + std::to_string(v) + "}"; }
std::string cpp_expr(uint32_t v) { return "std::uint32_t{" + std::to_string(v) + "U}"; }
std::string cpp_expr(uint64_t v) { return "std::uint64_t{" + std::to_string(v) + "ULL}"; }
std::string cpp_expr(const std::string& v) { return string_expr(v); }
std::string cpp_expr(const nlohmann::json& v) { return json_expr(v); }
std::string cpp_expr(const platform::url::Url& v) { return url_expr(v); }

std::string cpp_expr(const std::array<uint8_t, 16>& v) {
  std::string out = "std::array<std::uint8_t, 16>{";
  // to_string promotes the byte to int, so 65 is written as 65 and not as the letter A.
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "}";
}

// Local paths are emitted as they stand. For the others, check_windows in load.cpp has already
// made sure that the serialised text parses back to an equal address.
std::string cpp_expr(const WindowAddress& v) {
  if (v.kind == WindowAddress::Kind::LocalPath) {
    return "WindowAddress::local(" + string_expr(v.local_path) + ")";
  }
  // The address stays text until assembly, which parses it (a failure there is fatal).
  return "WindowAddress::parsed(parse_fixed_url(\"window address\", " +
         literal(v.url.serialize()) + "))";
}

// The values are positional, so their order must follow the order of Color's members.
std::string cpp_expr(const Color& v) {
  return "Color{" + std::to_string(v.red) + ", " + std::to_string(v.green) + ", " +
         std::to_string(v.blue) + ", " + std::to_string(v.alpha) + "}";
}

std::string cpp_expr(const IsolationPattern& v) {
  return std::string("IsolationPattern{") + (v.isolated ? "true" : "false") + ", " +
         string_expr(v.dir) + "}";
}

// The scope stays optional in the output: context 3 without a scope gives GroupRef{3U,
// std::nullopt}.
std::string cpp_expr(const GroupRef& v) {
  return "GroupRef{" + std::to_string(v.context) + "U, " +
         (v.scope ? "std::uint64_t{" + std::to_string(*v.scope) + "ULL}" : "std::nullopt") + "}";
}

}  // namespace tolvaro::manifest::gen

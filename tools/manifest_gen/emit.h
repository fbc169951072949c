// Copyright Tolvaro. Writing the manifest's records as C++ expressions.
//
// Every record is written as an expression that builds it from constants: a record with a field
// list as an immediately invoked lambda that sets the fields that differ from its defaults.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/detail/fields.h"
#include "platform/base/url.h"

namespace tolvaro::manifest::gen {

using detail::EnumNames;
using detail::Fields;
using detail::HasEnumNames;
using detail::HasFields;

// A C++ string literal for arbitrary bytes (octal escapes for everything unprintable).
std::string literal(std::string_view bytes);
// std::string(literal, size)
std::string string_expr(std::string_view text);
// Recursive for arrays and objects; an empty one gets the plain array() or object() form.
std::string json_expr(const nlohmann::json& value);
// The text holds a point or an exponent even for whole numbers, so it is not read as an integer.
std::string double_expr(double value);
// Emits a lambda call that fills in the parts of an already parsed address.
std::string url_expr(const platform::url::Url& url);
// A fresh variable name for generated code.
std::string next_variable();

// Declared without a body, so a field of an unsupported type stops the generator's build instead
// of producing wrong text. A new type needs a specialisation here and a cpp_expr overload below.
template <class T>
struct TypeName;

// Gives the spelling of T to use in generated code; the container specialisations call it again
// for their element types, so nesting works to any depth.
template <class T>
std::string cpp_type() {
  return TypeName<T>::get();
}

// clang-format off
template <> struct TypeName<bool> { static std::string get() { return "bool"; } };
template <> struct TypeName<double> { static std::string get() { return "double"; } };
template <> struct TypeName<int32_t> { static std::string get() { return "std::int32_t"; } };
template <> struct TypeName<uint32_t> { static std::string get() { return "std::uint32_t"; } };
template <> struct TypeName<uint64_t> { static std::string get() { return "std::uint64_t"; } };
template <> struct TypeName<std::string> { static std::string get() { return "std::string"; } };
template <> struct TypeName<nlohmann::json> { static std::string get() { return "nlohmann::json"; } };
template <> struct TypeName<platform::url::Url> { static std::string get() { return "platform::url::Url"; } };
template <> struct TypeName<std::array<uint8_t, 16>> { static std::string get() { return "std::array<std::uint8_t, 16>"; } };
// The manifest types are spelled without a namespace, so the emitted code has to stand where these
// names can be found.
template <> struct TypeName<WindowAddress> { static std::string get() { return "WindowAddress"; } };
template <> struct TypeName<Color> { static std::string get() { return "Color"; } };
template <> struct TypeName<IsolationPattern> { static std::string get() { return "IsolationPattern"; } };
template <> struct TypeName<GroupRef> { static std::string get() { return "GroupRef"; } };
// clang-format on

template <class T>
struct TypeName<std::optional<T>> {
  static std::string get() { return "std::optional<" + cpp_type<T>() + ">"; }
};
template <class T>
struct TypeName<std::vector<T>> {
  static std::string get() { return "std::vector<" + cpp_type<T>() + ">"; }
};
template <class K, class V>
struct TypeName<std::map<K, V>> {
  static std::string get() { return "std::map<" + cpp_type<K>() + ", " + cpp_type<V>() + ">"; }
};
template <class... T>
struct TypeName<std::variant<T...>> {
  static std::string get() {
    std::string out = "std::variant<";
    // The fold runs from left to right, which keeps the alternatives in their declared order; the
    // flag leaves out the comma before the first.
    bool first = true;
    ((out += (first ? "" : ", ") + cpp_type<T>(), first = false), ...);
    return out + ">";
  }
};
// Catches records and enums described in the fields header. The full specialisations above win
// over this one, so a type listed there keeps its own spelling.
template <class T>
  requires HasFields<T> || HasEnumNames<T>
struct TypeName<T> {
  static std::string get() {
    if constexpr (HasFields<T>) {
      return std::string(Fields<T>::name);
    } else {
      return std::string(EnumNames<T>::name);
    }
  }
};

// The leaves and the records with a form of their own.
std::string cpp_expr(bool v);
// These plain overloads are preferred to the constrained template below for an exact type match,
// so a type listed here keeps its special form even if it also has a field list.
std::string cpp_expr(double v);
std::string cpp_expr(int32_t v);
std::string cpp_expr(uint32_t v);
std::string cpp_expr(uint64_t v);
std::string cpp_expr(const std::string& v);
std::string cpp_expr(const nlohmann::json& v);
std::string cpp_expr(const platform::url::Url& v);
std::string cpp_expr(const std::array<uint8_t, 16>& v);
std::string cpp_expr(const WindowAddress& v);
std::string cpp_expr(const Color& v);
std::string cpp_expr(const IsolationPattern& v);
std::string cpp_expr(const GroupRef& v);

// The templates are declared before the first definition because they call one another. For a
// nested type such as a vector of strings, argument-dependent lookup searches only std, so an
// overload declared after the caller would not be found.
template <class T>
std::string cpp_expr(const std::optional<T>& v);
template <class T>
std::string cpp_expr(const std::vector<T>& v);
template <class K, class V>
std::string cpp_expr(const std::map<K, V>& v);
template <class... T>
std::string cpp_expr(const std::variant<T...>& v);
template <class T>
  requires HasFields<T> || HasEnumNames<T>
std::string cpp_expr(const T& v);

// An empty optional is written as std::optional<bool>(), a filled one with its value in the
// parentheses.
template <class T>
std::string cpp_expr(const std::optional<T>& v) {
  return cpp_type<std::optional<T>>() + (v ? "(" + cpp_expr(*v) + ")" : "()");
}

// Elements keep their order, and an empty vector becomes the type followed by {}.
template <class T>
std::string cpp_expr(const std::vector<T>& v) {
  std::string out = cpp_type<std::vector<T>>() + "{";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ",\n" : "") + cpp_expr(v[i]);
  return out + "}";
}

// A std::map iterates in key order, so equal maps give their entries in the same order whatever
// the order of insertion.
template <class K, class V>
std::string cpp_expr(const std::map<K, V>& v) {
  std::string out = cpp_type<std::map<K, V>>() + "{";
  bool first = true;
  for (const auto& [key, value] : v) {
    out += (first ? "{" : ",\n{") + cpp_expr(key) + ", " + cpp_expr(value) + "}";
    first = false;
  }
  return out + "}";
}

template <class... T>
std::string cpp_expr(const std::variant<T...>& v) {
  // The alternative is chosen by index and not by type, so the right one is rebuilt even when two
  // alternatives share a type or convert to each other.
  return std::visit(
      [&](const auto& alt) {
        return cpp_type<std::variant<T...>>() + "(std::in_place_index<" +
               std::to_string(v.index()) + ">, " + cpp_expr(alt) + ")";
      },
      v);
}

template <class T>
  requires HasFields<T> || HasEnumNames<T>
std::string cpp_expr(const T& v) {
  if constexpr (HasEnumNames<T>) {
    // The numeric value of the enumerator is used as the position in the list. Enumerators must
    // therefore count up from 0 without gaps and the list must follow the same order, or the wrong
    // name is written.
    return std::string(EnumNames<T>::name) + "::" +
           EnumNames<T>::list[static_cast<size_t>(v)].second;
  } else {
    // The baseline for deciding which fields to write. Omitted fields take their value from the
    // type's defaults in the program, so generator and program must be built with the same
    // defaults.
    const T defaults{};
    // Nested lambdas get distinct variable names, so the generated code never shadows.
    const std::string var = next_variable();
    std::string body;
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            // A field equal to its default adds no line, so a record left wholly at its defaults
            // becomes a lambda that just declares and returns the variable. Field types need an
            // equality operator for this test.
            if (v.*(f.ptr) == defaults.*(f.ptr)) return;
            body += " " + var + "." + std::string(f.member) + " = " + cpp_expr(v.*(f.ptr)) + ";\n";
          };
          (one(field), ...);
        },
        Fields<T>::list);
    // The variable name was taken before the fields were visited, so an outer record gets the
    // lower number: v0 outside, v1 for the first record nested in it.
    return "[] {\n " + cpp_type<T>() + " " + var + ";\n" + body + " return " + var + ";\n}()";
  }
}

}  // namespace tolvaro::manifest::gen

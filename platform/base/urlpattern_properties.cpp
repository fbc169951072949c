// Copyright Tolvaro. Unicode property escapes of JavaScript expressions in PCRE2 terms.
//
// PCRE2 matches property names loosely and knows only the short general-category names, while
// JavaScript takes exactly the long and short names of the Unicode tables; the tables here
// accept what JavaScript accepts and give PCRE2 its spelling.
#include "platform/base/urlpattern_properties.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace platform::urlpattern::detail {
namespace {

// General category values, long and short names, as JavaScript accepts them; PCRE2 knows the
// short ones ("L&" for the cased letters).
constexpr std::array<std::pair<const char*, const char*>, 38> kCategories{{
    {"Other", "C"},
    {"Control", "Cc"},
    {"Format", "Cf"},
    {"Unassigned", "Cn"},
    {"Private_Use", "Co"},
    {"Surrogate", "Cs"},
    {"Letter", "L"},
    {"Cased_Letter", "L&"},
    {"Lowercase_Letter", "Ll"},
    {"Modifier_Letter", "Lm"},
    {"Other_Letter", "Lo"},
    {"Titlecase_Letter", "Lt"},
    {"Uppercase_Letter", "Lu"},
    {"Mark", "M"},
    {"Spacing_Mark", "Mc"},
    {"Enclosing_Mark", "Me"},
    {"Nonspacing_Mark", "Mn"},
    {"Number", "N"},
    {"Decimal_Number", "Nd"},
    {"Letter_Number", "Nl"},
    {"Other_Number", "No"},
    {"Punctuation", "P"},
    {"Connector_Punctuation", "Pc"},
    {"Dash_Punctuation", "Pd"},
    {"Close_Punctuation", "Pe"},
    {"Final_Punctuation", "Pf"},
    {"Initial_Punctuation", "Pi"},
    {"Other_Punctuation", "Po"},
    {"Open_Punctuation", "Ps"},
    {"Symbol", "S"},
    {"Currency_Symbol", "Sc"},
    {"Modifier_Symbol", "Sk"},
    {"Math_Symbol", "Sm"},
    {"Other_Symbol", "So"},
    {"Separator", "Z"},
    {"Line_Separator", "Zl"},
    {"Paragraph_Separator", "Zp"},
    {"Space_Separator", "Zs"},
}};

// Further spellings that category() tries after the main table. The declared size must match the
// number of rows: surplus entries would hold null pointers, which the lookups would then read as
// strings.
constexpr std::array<std::pair<const char*, const char*>, 5> kCategoryAliases{{
    {"cntrl", "Cc"},
    {"LC", "L&"},
    {"Combining_Mark", "M"},
    {"digit", "Nd"},
    {"punct", "P"},
}};

// Binary properties of JavaScript with their short aliases ("" where there is none).
constexpr std::array<std::pair<const char*, const char*>, 53> kBinaryProperties{{
    {"ASCII", ""},
    {"ASCII_Hex_Digit", "AHex"},
    {"Alphabetic", "Alpha"},
    {"Any", ""},
    {"Assigned", ""},
    {"Bidi_Control", "Bidi_C"},
    {"Bidi_Mirrored", "Bidi_M"},
    {"Case_Ignorable", "CI"},
    {"Cased", ""},
    {"Changes_When_Casefolded", "CWCF"},
    {"Changes_When_Casemapped", "CWCM"},
    {"Changes_When_Lowercased", "CWL"},
    {"Changes_When_NFKC_Casefolded", "CWKCF"},
    {"Changes_When_Titlecased", "CWT"},
    {"Changes_When_Uppercased", "CWU"},
    {"Dash", ""},
    {"Default_Ignorable_Code_Point", "DI"},
    {"Deprecated", "Dep"},
    {"Diacritic", "Dia"},
    {"Emoji", ""},
    {"Emoji_Component", "EComp"},
    {"Emoji_Modifier", "EMod"},
    {"Emoji_Modifier_Base", "EBase"},
    {"Emoji_Presentation", "EPres"},
    {"Extended_Pictographic", "ExtPict"},
    {"Extender", "Ext"},
    {"Grapheme_Base", "Gr_Base"},
    {"Grapheme_Extend", "Gr_Ext"},
    {"Hex_Digit", "Hex"},
    {"IDS_Binary_Operator", "IDSB"},
    {"IDS_Trinary_Operator", "IDST"},
    {"ID_Continue", "IDC"},
    {"ID_Start", "IDS"},
    {"Ideographic", "Ideo"},
    {"Join_Control", "Join_C"},
    {"Logical_Order_Exception", "LOE"},
    {"Lowercase", "Lower"},
    {"Math", ""},
    {"Noncharacter_Code_Point", "NChar"},
    {"Pattern_Syntax", "Pat_Syn"},
    {"Pattern_White_Space", "Pat_WS"},
    {"Quotation_Mark", "QMark"},
    {"Radical", ""},
    {"Regional_Indicator", "RI"},
    {"Sentence_Terminal", "STerm"},
    {"Soft_Dotted", "SD"},
    {"Terminal_Punctuation", "Term"},
    {"Unified_Ideograph", "UIdeo"},
    {"Uppercase", "Upper"},
    {"Variation_Selector", "VS"},
    {"White_Space", "space"},
    {"XID_Continue", "XIDC"},
    {"XID_Start", "XIDS"},
}};

// Maps a long name, short name or alias to the short name: "Uppercase_Letter" and "Lu" both give
// "Lu", "digit" gives "Nd". The comparison is exact, so "lu" finds nothing.
std::optional<std::string> category(std::string_view name) {
  for (const auto& [long_name, short_name] : kCategories) {
    if (name == long_name || name == short_name) return std::string(short_name);
  }
  for (const auto& [alias, short_name] : kCategoryAliases) {
    if (name == alias) return std::string(short_name);
  }
  return std::nullopt;
}

// Maps either spelling to the long one, so "Alpha" gives "Alphabetic". The test for an empty alias
// keeps an empty name from matching the rows that have none.
std::optional<std::string> binary_property(std::string_view name) {
  for (const auto& [long_name, alias] : kBinaryProperties) {
    if (name == long_name || (*alias != '\0' && name == alias)) return std::string(long_name);
  }
  return std::nullopt;
}

}  // namespace

// Exact comparison as well. pcre2_property() uses the answer to pick its error message, and
// property_members() to bypass that function.
bool is_string_property(std::string_view name) {
  static constexpr const char* kNames[] = {"Basic_Emoji",
                                           "Emoji_Keycap_Sequence",
                                           "RGI_Emoji_Modifier_Sequence",
                                           "RGI_Emoji_Flag_Sequence",
                                           "RGI_Emoji_Tag_Sequence",
                                           "RGI_Emoji_ZWJ_Sequence",
                                           "RGI_Emoji"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* n) { return name == n; });
}

Result<std::string> pcre2_property(std::string_view name, std::optional<std::string_view> value,
                                   bool negated) {
  // Negation is expressed by the capital P alone; the name after it is the same in both cases.
  const std::string p = negated ? "\\P{" : "\\p{";
  if (value) {
    if (value->empty()) return make_error("invalid property name");
    if (name == "General_Category" || name == "gc") {
      // An unknown category falls through to the shared error below.
      if (auto short_name = category(*value)) return p + *short_name + "}";
    } else if (name == "Script" || name == "sc") {
      // The script name is passed on as written. No table of scripts is consulted here, so success
      // does not mean that the script exists.
      return p + "sc:" + std::string(*value) + "}";
    } else if (name == "Script_Extensions" || name == "scx") {
      return p + "scx:" + std::string(*value) + "}";
    }
    return make_error("invalid property name");
  }
  // Without a value the name may be a category or a binary property. A bare "Script" or "gc" is
  // neither and ends as an error.
  if (auto short_name = category(name)) return p + *short_name + "}";
  if (auto binary = binary_property(name)) {
    // PCRE2 has no "Assigned"; it is everything but the unassigned category.
    if (*binary == "Assigned") return std::string(negated ? "\\p{Cn}" : "\\P{Cn}");
    return p + *binary + "}";
  }
  if (is_string_property(name)) return make_error("properties of strings are not supported");
  return make_error("invalid property name");
}

}  // namespace platform::urlpattern::detail

namespace platform::urlpattern::detail {
namespace {

// Lets a unique_ptr own an ICU set, so that every return path closes it.
struct CloseSet {
  void operator()(USet* set) const { uset_close(set); }
};
using SetPtr = std::unique_ptr<USet, CloseSet>;

SetPtr empty_set() {
  return SetPtr(uset_openEmpty());
}

// Each byte becomes one UTF-16 unit, which is a correct conversion only for ASCII.
std::u16string utf16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The ICU spelling of a property that pcre2_property() accepted, as a name and a value.
std::pair<std::string, std::string> icu_names(std::string_view name,
                                              std::optional<std::string_view> value) {
  // ICU calls the cased letters "LC", so the PCRE2 spelling "L&" from category() has to be turned
  // back. A bare category such as "Lu" becomes the pair General_Category and "Lu"; for any other
  // bare name the value stays empty.
  if (!value) {
    if (auto short_name = category(name)) {
      return {"General_Category", *short_name == "L&" ? "LC" : *short_name};
    }
    return {std::string(name), ""};
  }
  if (name == "General_Category" || name == "gc") {
    // For a value that pcre2_property() has accepted the lookup succeeds, so the empty fallback is
    // not used.
    const std::string short_name = category(*value).value_or("");
    return {"General_Category", short_name == "L&" ? "LC" : short_name};
  }
  return {std::string(name), std::string(*value)};
}

// The code points whose simple case folding is themselves, made once.
const USet* fold_fixed_points() {
  // The loop visits all 1,114,112 code points, hence the static. Its initialisation is
  // thread-safe, and freezing makes the set immutable, so threads can read it at the same time.
  static const SetPtr kSet = [] {
    SetPtr set = empty_set();
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (u_foldCase(c, U_FOLD_CASE_DEFAULT) == c) uset_add(set.get(), c);
    }
    uset_freeze(set.get());
    return set;
  }();
  return kSet.get();
}

// Every case form of the members, without the strings that full case folding adds.
void close_over_case(USet* set) {
  uset_closeOver(set, USET_CASE_INSENSITIVE);
  uset_removeAllStrings(set);
}

// Lists the set item by item. ICU reports a range by a length of 0 and fills start and end, both
// inclusive; any other length is that of a string in UTF-16 units. ASCII_Hex_Digit, for example,
// gives the three ranges 0-9, A-F and a-f.
PropertyMembers members_of(const USet* set) {
  PropertyMembers members;
  UErrorCode status = U_ZERO_ERROR;
  UChar32 start = 0, end = 0;
  std::u16string text(64, u'\0');
  for (int32_t i = 0, count = uset_getItemCount(set); i < count; ++i) {
    // Reset for each item, because ICU functions do nothing when they are handed a status that
    // already holds a failure.
    status = U_ZERO_ERROR;
    int32_t length =
        uset_getItem(set, i, &start, &end, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second call fits exactly. The missing
      // room for a terminator is only a warning, which U_FAILURE does not count. The larger buffer
      // is kept for the following items.
      text.resize(static_cast<size_t>(length));
      status = U_ZERO_ERROR;
      length = uset_getItem(set, i, &start, &end, text.data(), length, &status);
    }
    if (U_FAILURE(status)) continue;
    if (length == 0) {
      members.ranges.emplace_back(static_cast<char32_t>(start), static_cast<char32_t>(end));
      continue;
    }
    std::u32string string;
    for (int32_t k = 0; k < length;) {
      UChar32 c = 0;
      // Advances k itself, by two units for a surrogate pair, which is why the loop header has no
      // increment. A flag made of two regional indicators has 4 units and becomes 2 code points.
      U16_NEXT(text.data(), k, length, c);
      string.push_back(static_cast<char32_t>(c));
    }
    members.strings.push_back(std::move(string));
  }
  return members;
}

}  // namespace

// Finds the property in ICU under the names from icu_names(), adjusts the set for case and
// negation, and lists what is left. The set is built anew on each call; only the table of
// fold-fixed points is shared between calls.
Result<PropertyMembers> property_members(std::string_view name,
                                         std::optional<std::string_view> value, bool negated,
                                         bool ignore_case) {
  const bool strings = !value && is_string_property(name);
  if (!strings) {
    // Called only for its verdict; the PCRE2 text is discarded. ICU matches property names
    // loosely, so without this check it would accept spellings that the tables here refuse.
    // Properties of strings skip the check because it rejects all of them.
    auto checked = pcre2_property(name, value, negated);
    if (!checked) return checked.error();
  }
  const auto [icu_name, icu_value] = icu_names(name, value);
  SetPtr set = empty_set();
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string prop = utf16(icu_name), val = utf16(icu_value);
  uset_applyPropertyAlias(set.get(), prop.data(), static_cast<int32_t>(prop.size()), val.data(),
                          static_cast<int32_t>(val.size()), &status);
  // Catches what the tables cannot judge, such as a script value that ICU does not know.
  if (U_FAILURE(status)) return make_error("invalid property name");
  if (ignore_case && negated) {
    // The "v" flag negates the simple case folding of the members: keep the fold-fixed points
    // of their case closure, complement that, and match every case form of the rest.
    close_over_case(set.get());
    uset_retainAll(set.get(), fold_fixed_points());
    uset_complement(set.get());
    close_over_case(set.get());
  } else if (ignore_case) {
    close_over_case(set.get());
  } else if (negated) {
    // The complement is taken over the whole code point range, so \P{ASCII} becomes the single
    // range from U+0080 to U+10FFFF.
    uset_complement(set.get());
  }
  return members_of(set.get());
}

}  // namespace platform::urlpattern::detail

// Copyright Tolvaro. Tests of the strict JSON reader, the value descriptions and the writer.
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pj = platform::json;
using nlohmann::json;
using T = json::value_t;

namespace {

// Checks the JSON reader, the value descriptions and the writer against tables of inputs with
// exact results. Texts that should be accepted go through one helper, which records a failure and
// carries on with a null value, so that one bad row does not hide the others. Rejected texts go to
// the parser directly, and a compared message is compared whole, position included. The writer is
// held against both fixed text and nlohmann's own dump.
json parse_ok(std::string_view text) {
  auto r = pj::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.message());
  return r.ok() ? r.value() : json();
}

TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* text;
    T type;
    const char* dumped;
  };
  // Spelling and range choose the type. A whole number is unsigned up to 18446744073709551615, or
  // signed down to -9223372036854775808 when negative; one step past either end it becomes a
  // double. A fraction or exponent gives a double even for a whole value, as in 3.0. So does -0,
  // because an integer has no negative zero. Values too small for a double become zero and keep
  // their sign, while 4.9e-324 lands on the smallest double, whose shortest text is 5e-324.
  const Case cases[] = {
      {"0", T::number_unsigned, "0"},
      {"5", T::number_unsigned, "5"},
      {"18446744073709551615", T::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", T::number_float, "1.8446744073709552e+19"},
      {"-3", T::number_integer, "-3"},
      {"-9223372036854775808", T::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", T::number_float, "-9.223372036854776e+18"},
      {"-0", T::number_float, "-0.0"},
      {"-0.0", T::number_float, "-0.0"},
      {"0.0", T::number_float, "0.0"},
      {"3.0", T::number_float, "3.0"},
      {"2.5", T::number_float, "2.5"},
      {"1e2", T::number_float, "100.0"},
      {"1E+2", T::number_float, "100.0"},
      {"-1.5e-3", T::number_float, "-0.0015"},
      {"1e-400", T::number_float, "0.0"},
      {"-1e-400", T::number_float, "-0.0"},
      {"0.0000000000000000000000000000001e-300", T::number_float, "0.0"},
      {"4.9e-324", T::number_float, "5e-324"},
  };
  for (const auto& c : cases) {
    json j = parse_ok(c.text);
    // The type is checked apart from the text because a signed and an unsigned 5 dump alike.
    EXPECT_EQ(j.type(), c.type) << c.text;
    EXPECT_EQ(j.dump(), c.dumped) << c.text;
  }
  // Negative zero compares equal to zero, so only the sign bit can show that the stored value kept
  // its sign.
  EXPECT_TRUE(std::signbit(parse_ok("-0").get<double>()));
}

TEST(JsonParse, Structures) {
  // Spaces, tabs and line breaks around the value are skipped. Members come out sorted by byte:
  // the empty name first, then "B" (0x42) before "a" (0x61).
  json j = parse_ok(" {\"b\": [1, true, null, \"x\"], \"a\": {}, \"\": [], \"B\": false} \r\n\t");
  EXPECT_EQ(j.dump(), R"({"":[],"B":false,"a":{},"b":[1,true,null,"x"]})");
  // Members in ascending byte order: bytes above 0x7f sort after ASCII.
  EXPECT_EQ(parse_ok(R"({"\u00e9":1,"z":2,"Z":3})").dump(), "{\"Z\":3,\"z\":2,\"\xc3\xa9\":1}");
  // A repeated name keeps its last value: `a` is 1, then 2, then 3, and one member with 3 remains.
  EXPECT_EQ(parse_ok(R"({"a":1,"a":2,"b":0,"a":3})").dump(), R"({"a":3,"b":0})");
  EXPECT_EQ(parse_ok("[[[]],[{}]]").dump(), "[[[]],[{}]]");
  EXPECT_EQ(parse_ok("\"\"").dump(), "\"\"");
}

TEST(JsonParse, StringEscapesAndUtf8) {
  struct Case {
    const char* text;
    std::string value;
  };
  // Raw literals hand the escapes to the reader undecoded. A surrogate pair joins into one code
  // point: d83d and de00 give 0x10000 + 0xf400 + 0x200 = U+1F600, and dbff with dfff gives
  // U+10FFFF, the highest there is. The byte order mark in the last row is plain content inside
  // quotes, although the same bytes before a value are rejected.
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f"},
      {"\"\xef\xbb\xbf\"", "\xef\xbb\xbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ok(c.text).get<std::string>(), c.value) << c.text;
  }
  // The explicit length of 3 keeps the NUL and the `b`; built from the bare literal, the expected
  // string would end after `a`.
  EXPECT_EQ(parse_ok(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
}

// Strings are copied in runs between the bytes that need a look of their own; every kind of
// such byte at the start, in the middle and at the end of long runs.
TEST(JsonParse, LongStringsAcrossRuns) {
  const std::string run(70000, 'a');
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
  struct Case {
    std::string body;   // between the quotes, as written
    std::string value;  // as read
  };
  const Case cases[] = {
      {run, run},
      {"\\n" + run, "\n" + run},
      {run + "\\n", run + "\n"},
      {run + "\\\"" + run + "\\\\" + run, run + "\"" + run + "\\" + run},
      {run + e_acute + run + euro + run + smile, run + e_acute + run + euro + run + smile},
      {smile + run + "\\u00e9" + run + "\\ud83d\\ude00", smile + run + e_acute + run + smile},
      {"\\t\\t" + e_acute + e_acute + "\\/" + run + "\x7f",
       "\t\t" + e_acute + e_acute + "/" + run + "\x7f"},
  };
  for (const auto& c : cases) {
    // Each body appears twice in one array, so the second string also shows whether the reader
    // ended the first at the right place and started afresh.
    const std::string text = "[\"" + c.body + "\",\"" + c.body + "\"]";
    const json read = parse_ok(text);
    // A failed parse yields null, whose size is 0; stopping here keeps the indexing below within
    // bounds.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].get<std::string>(), c.value) << c.body.substr(0, 20);
    EXPECT_EQ(read[1].get<std::string>(), c.value) << c.body.substr(0, 20);
    // Nlohmann's parser serves as a second opinion on the whole array. Messages quote 20 bytes of
    // the body, since a full one would fill the output.
    EXPECT_EQ(read, json::parse(text)) << c.body.substr(0, 20);
  }
  // Every position of a special byte within the blocks the reader takes at a time.
  for (std::size_t at = 0; at < 24; ++at) {
    // The padding adds up to 23 bytes on every pass, so only the place of the special byte moves:
    // at 5 there are five `c` before it and eighteen `d` after it.
    const std::string before(at, 'c'), after(23 - at, 'd');
    for (const auto& [written, value] :
         std::vector<std::pair<std::string, std::string>>{{"\\n", "\n"},
                                                          {"\\\"", "\""},
                                                          {"\\\\", "\\"},
                                                          {e_acute, e_acute},
                                                          {smile, smile},
                                                          {"\x7f", "\x7f"},
                                                          {" ", " "},
                                                          {"~", "~"}}) {
      // Each value is checked both ways, read from its written form and written back as nlohmann
      // would. Space and tilde are the two ends of printable ASCII and must pass through as they
      // are.
      const std::string text = "\"" + before + written + after + "\"";
      EXPECT_EQ(parse_ok(text).get<std::string>(), before + value + after) << at << written;
      EXPECT_EQ(pj::write_compact(before + value + after), json(before + value + after).dump())
          << at << written;
    }
    // The opening quote is column 1, so a bad byte after `at` characters stands at column at + 2:
    // column 2 for the first pass and 25 for the last.
    EXPECT_EQ(pj::parse("\"" + before + "\x1f" + after + "\"").message(),
              "unescaped control character in string at line 1 column " + std::to_string(at + 2));
    // The byte 0xff cannot occur anywhere in UTF-8, so it is a fault whatever follows it.
    EXPECT_EQ(pj::parse("\"" + before + "\xff" + after + "\"").message(),
              "invalid UTF-8 in string at line 1 column " + std::to_string(at + 2));
  }
  // A fault after a long run is found where it is.
  const std::string column = " at line 1 column " + std::to_string(run.size() + 2);
  EXPECT_EQ(pj::parse("\"" + run + "\x80\"").message(), "invalid UTF-8 in string" + column);
  EXPECT_EQ(pj::parse("\"" + run + "\x01\"").message(),
            "unescaped control character in string" + column);
  // The end of the input counts as a position: the quote is column 1, the run fills 2 to 70001,
  // and the missing quote is reported at 70002.
  EXPECT_EQ(pj::parse("\"" + run).message(), "unterminated string" + column);
  // A bad escape is reported at the letter after the backslash, hence one column further than the
  // faults above.
  EXPECT_EQ(pj::parse("\"" + run + "\\q\"").message(),
            "invalid escape 'q' in string at line 1 column " + std::to_string(run.size() + 3));
}

TEST(JsonParse, RejectsWithPosition) {
  struct Case {
    // A std::string, because one row holds a NUL byte that would cut a C string short.
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected end of input, expected a value at line 1 column 1"},
      {"   ", "unexpected end of input, expected a value at line 1 column 4"},
      {"1 2", "trailing characters after the value at line 1 column 3"},
      {"{}x", "trailing characters after the value at line 1 column 3"},
      {"\n\n  ]", "unexpected character ']', expected a value at line 3 column 3"},
      {"\xef\xbb\xbf{}", "unexpected character byte 0xef, expected a value at line 1 column 1"},
      {"tru", "invalid literal at line 1 column 1"},
      {"nul", "invalid literal at line 1 column 1"},
      {"True", "unexpected character 'T', expected a value at line 1 column 1"},
      {"[1,]", "unexpected character ']', expected a value at line 1 column 4"},
      {"[1 2]", "unexpected character '2', expected ',' or ']' at line 1 column 4"},
      {"[1", "unexpected end of input, expected ',' or ']' at line 1 column 3"},
      {"{\"a\" 1}", "unexpected character '1', expected ':' at line 1 column 6"},
      {"{\"a\":1,}",
       "unexpected character '}', expected a member name in double quotes at line 1 "
       "column 8"},
      {"{a:1}",
       "unexpected character 'a', expected a member name in double quotes at line 1 "
       "column 2"},
      {"{\"a\":1 \"b\":2}", "unexpected character '\"', expected ',' or '}' at line 1 column 8"},
      {"01", "leading zero in number at line 1 column 2"},
      {"-01", "leading zero in number at line 1 column 3"},
      {"-", "unexpected end of input, expected a digit at line 1 column 2"},
      {"-a", "unexpected character 'a', expected a digit at line 1 column 2"},
      {"+1", "unexpected character '+', expected a value at line 1 column 1"},
      {".5", "unexpected character '.', expected a value at line 1 column 1"},
      {"1.", "unexpected end of input, expected a digit at line 1 column 3"},
      {"1.e2", "unexpected character 'e', expected a digit at line 1 column 3"},
      {"1e", "unexpected end of input, expected a digit at line 1 column 3"},
      {"1e+", "unexpected end of input, expected a digit at line 1 column 4"},
      {"NaN", "unexpected character 'N', expected a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e999999999999999999999]", "number out of range at line 1 column 2"},
      {"0.001e312", "number out of range at line 1 column 1"},
      {std::string(400, '9'), "number out of range at line 1 column 1"},
      {"\"abc", "unterminated string at line 1 column 5"},
      {"\"abc\\", "unterminated string at line 1 column 6"},
      {"\"a\tb\"", "unescaped control character in string at line 1 column 3"},
      {std::string("\"a\0b\"", 5), "unescaped control character in string at line 1 column 3"},
      {"\"\\x\"", "invalid escape 'x' in string at line 1 column 3"},
      {"\"\\u12\"", "invalid \\u escape in string at line 1 column 4"},
      {"\"\\u12g4\"", "invalid \\u escape in string at line 1 column 4"},
      {"\"\\ud83d\"", "lone surrogate in \\u escape at line 1 column 8"},
      {"\"\\ud83dx\"", "lone surrogate in \\u escape at line 1 column 8"},
      {"\"\\ud83d\\u0041\"", "lone surrogate in \\u escape at line 1 column 14"},
      {"\"\\ude00\"", "lone surrogate in \\u escape at line 1 column 8"},
      {"\"\xc3\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xe0\x80\xaf\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xf8\x88\x80\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = pj::parse(c.text);
    // A text accepted by mistake ends the test here, because the next line needs an error to read.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.message) << c.text;
  }
}

TEST(JsonParse, NestingLimit) {
  const std::size_t limit = pj::kMaxDepth;
  // Builds balanced brackets: nested(2, '[', ']') is "[[]]".
  auto nested = [](std::size_t n, char open, char close) {
    return std::string(n, open) + std::string(n, close);
  };
  // The limit itself is still allowed; one level more fails at the bracket that goes too deep,
  // which is column 513 for a limit of 512. The message below spells the number out, so changing
  // the constant means changing the text too.
  EXPECT_TRUE(pj::parse(nested(limit, '[', ']')).ok());
  auto arrays = pj::parse(nested(limit + 1, '[', ']'));
  ASSERT_FALSE(arrays.ok());
  EXPECT_EQ(arrays.message(), "nesting deeper than 512 levels at line 1 column 513");

  std::string objects;
  // The loop includes `limit`, so it opens limit + 1 objects, and the same number of braces closes
  // them. Depth is then the only thing wrong with the text.
  for (std::size_t i = 0; i <= limit; ++i) objects += "{\"k\":";
  EXPECT_FALSE(pj::parse(objects + "1" + std::string(limit + 1, '}')).ok());
  // Hostile depth far beyond the limit fails cleanly instead of overflowing the stack.
  EXPECT_FALSE(pj::parse(std::string(1000000, '[')).ok());
}

TEST(JsonDescribe, EveryKind) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"2.5", "floating point `2.5`"},
      {"3.0", "floating point `3.0`"},
      {"1e2", "floating point `100.0`"},
      {"-0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {"0.30000000000000004", "floating point `0.30000000000000004`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"9007199254740993.0", "floating point `9007199254740992.0`"},
      {"1e16", "floating point `1e16`"},
      {"1e-5", "floating point `0.00001`"},
      {"2.5e-7", "floating point `2.5e-7`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
      {"5e-324", "floating point `5e-324`"},
      {"\"hi\"", "string \"hi\""},
      {"\"\"", "string \"\""},
      {R"("say \"x\" \\ y")", R"(string "say \"x\" \\ y")"},
      {R"("a\nb\rc\td")", R"(string "a\nb\rc\td")"},
      {R"("\u001b[0m\u0000\u007f\u0085")", R"(string "\u{1b}[0m\u{0}\u{7f}\u{85}")"},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "string \"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"[1,2]", "sequence"},
      {"[]", "sequence"},
      {"{\"a\":1}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pj::describe(parse_ok(c.text)), c.description) << c.text;
  }
}

TEST(JsonDescribe, ValuesNotFromTheReader) {
  EXPECT_EQ(pj::describe(json(-7)), "integer `-7`");
  // NaN and infinity have no JSON spelling and the reader refuses them, so these values have to be
  // built directly.
  EXPECT_EQ(pj::describe(json(std::nan(""))), "floating point `NaN`");
  EXPECT_EQ(pj::describe(json(-INFINITY)), "floating point `-inf`");
  EXPECT_EQ(pj::describe(json("a\xff")), "string \"a\xef\xbf\xbd\"");
}

TEST(JsonWrite, CompactWithStandardEscapes) {
  json j =
      parse_ok(R"({"s":"q\" b\\ \/ \u0001\u001f\n\u007f\u00e9","f":[3.0,-0,1e100,0.5],"n":null})");
  // The writer need not repeat the spelling it was read from: the escaped slash comes back plain,
  // and 0x7f and the accented letter come back as raw bytes. Control characters stay escaped, with
  // the short form where there is one, and -0 keeps its sign as -0.0.
  EXPECT_EQ(pj::write_compact(j),
            "{\"f\":[3.0,-0.0,1e+100,0.5],\"n\":null,\"s\":\"q\\\" b\\\\ / "
            "\\u0001\\u001f\\n\x7f\xc3\xa9\"}");
  // Bytes that are not UTF-8 never throw; they are written as U+FFFD.
  EXPECT_EQ(pj::write_compact(json("a\xff")), "\"a\xef\xbf\xbd\"");
  // Whatever the writer gives, the reader takes back unchanged.
  EXPECT_EQ(parse_ok(pj::write_compact(j)), j);
}

// The writer copies strings in runs; its text is nlohmann's compact dump byte for byte, for every
// byte that needs an escape, before, between and after long runs, in names and in values.
TEST(JsonWrite, SameTextAsTheLibraryAcrossRuns) {
  const std::string run(70000, 'b');
  std::string controls;
  // Appending one character at a time puts all 32 control bytes in, the NUL at the front included.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string mixed =
      "\xc3\xa9" + run + "\"\\/" + controls + "\x7f" + run + "\xf0\x9f\x98\x80";
  // The long strings appear alone, in arrays, and as both names and values, since names have to be
  // escaped as well. The broken sequences sit before a run, between runs and at the very end of a
  // string, where no further byte follows. Binary is a type of nlohmann's own with no JSON
  // counterpart, and it too must match the library's dump.
  std::vector<json> values = {
      json(run),
      json(controls),
      json(controls + run + controls),
      json(mixed),
      json::array({mixed, 1, -2, 0.5, true, nullptr, json::object(), json::array()}),
      json::object({{mixed, json::object({{"", run}, {controls, mixed}})}, {"n", 3.0}}),
      // Not UTF-8, in the middle of runs: the library's replacement rules.
      json(run + "\xff" + run),
      json(run + "\xe2\x82" + run + "\xc3"),
      json::object({{"\xc3" + run, "\xed\xa0\x80"}}),
      json::binary({1, 2, 3}),
  };
  for (const json& value : values) {
    // The arguments ask for the compact form (-1), leave non-ASCII text unescaped (false) and
    // replace bad UTF-8 instead of throwing. The failure label passes true, so that its 40
    // characters are plain ASCII.
    EXPECT_EQ(pj::write_compact(value), value.dump(-1, ' ', false, json::error_handler_t::replace))
        << value.dump(-1, ' ', true, json::error_handler_t::replace).substr(0, 40);
  }
}

}  // namespace

// Copyright Tolvaro. Reading the command channel's call messages: key check, fields, payloads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/channel/channel.h"
#include "platform/channel/message.h"

namespace platform::channel {
namespace {

const std::string kKey(64, 'k');
const std::string kDocument = "0123456789abcdef0123456789abcdef";

// A message with the bridge's document and ill-formed fields before `rest`.
std::string message(std::string_view key, std::string_view rest, std::string_view ill_formed = "") {
  return std::string(key) + "\n" + kDocument + "\n" + std::string(ill_formed) + "\n" +
         std::string(rest);
}

TEST(CallMessage, AWrongOrMissingKeyDropsTheMessage) {
  const std::string other(64, 'j');
  const std::vector<std::string> dropped = {
      "",
      kKey,                                       // the key, and nothing after it
      message(other, "addr\n1\njson\n{}\necho"),  // a wrong key of the right length
      message(kKey.substr(1), "addr\n1\njson\n{}\necho"),
      message(kKey + "k", "addr\n1\njson\n{}\necho"),
      message("", "addr\n1\njson\n{}\necho"),
      "addr\n1\njson\n{}\necho",  // no key field at all
      message(std::string(kKey).replace(63, 1, "K"), "a\n1\njson\n{}\necho"),  // case
  };
  for (const auto& text : dropped) {
    EXPECT_FALSE(read_call_message(text, kKey).has_value()) << text;
  }
  // A channel without a key accepts nothing, not even an empty key.
  EXPECT_FALSE(read_call_message(message("", "a\n1\njson\n{}\necho"), "").has_value());
}

TEST(CallMessage, ReadsTheFieldsAndLeavesTheCommandKeyAsSent) {
  const std::string text =
      message(kKey, "http://127.0.0.1:8/p?q#f\n42\njson\n{\"a\":1}\nplugin:event|listen");
  auto read = read_call_message(text, kKey);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->ok()) << read->message();
  EXPECT_EQ((*read)->document, kDocument);
  EXPECT_FALSE((*read)->payload_ill_formed);
  EXPECT_FALSE((*read)->key_ill_formed);
  EXPECT_EQ((*read)->address, "http://127.0.0.1:8/p?q#f");
  EXPECT_EQ((*read)->id, "42");
  EXPECT_FALSE((*read)->bytes);
  EXPECT_EQ((*read)->payload, "{\"a\":1}");
  EXPECT_EQ((*read)->key, "plugin:event|listen");

  // The command key runs to the end: line breaks and every other character stay in it; an
  // empty address (an opaque origin) and an empty payload are read as they are.
  const std::string odd = message(kKey, "\n7\nbytes\n\nline one\nline two\n");
  auto more = read_call_message(odd, kKey);
  ASSERT_TRUE(more.has_value() && more->ok());
  EXPECT_EQ((*more)->address, "");
  EXPECT_TRUE((*more)->bytes);
  EXPECT_EQ((*more)->payload, "");
  EXPECT_EQ((*more)->key, "line one\nline two\n");
}

TEST(CallMessage, AMalformedMessageWithTheKeyIsRefusedWithAText) {
  const std::string prefix = "the command channel could not read the call: ";
  struct Case {
    std::string rest;
    std::string why;
  };
  const std::string short_text = "it ends before its command key";
  const std::string bad_id = "its call id is not a number of 1 to 15 digits";
  const std::string bad_kind = "its payload kind is neither json nor bytes";
  const std::vector<Case> cases = {
      {"", short_text},
      {"addr", short_text},
      {"addr\n1\njson", short_text},
      {"addr\n1\njson\n{}", short_text},  // the payload's line break is missing
      {"addr\n\njson\n{}\necho", bad_id},
      {"addr\n1234567890123456\njson\n{}\necho", bad_id},  // 16 digits
      {"addr\n" + std::string(5000, '9') + "\njson\n{}\necho", bad_id},
      {"addr\n-1\njson\n{}\necho", bad_id},
      {"addr\n1.5\njson\n{}\necho", bad_id},
      {"addr\n 1\njson\n{}\necho", bad_id},
      {"addr\n0x1\njson\n{}\necho", bad_id},
      {"addr\n1\nJSON\n{}\necho", bad_kind},
      {"addr\n1\n\n{}\necho", bad_kind},
      {"addr\n1\nbytes \n{}\necho", bad_kind},
  };
  for (const auto& c : cases) {
    std::string text = message(kKey, c.rest);
    auto read = read_call_message(text, kKey);
    ASSERT_TRUE(read.has_value()) << c.rest;
    ASSERT_FALSE(read->ok()) << c.rest;
    EXPECT_EQ(read->message(), prefix + c.why) << c.rest;
  }
  // Fifteen digits are still an id.
  std::string longest = message(kKey, "addr\n999999999999999\njson\n{}\necho");
  EXPECT_TRUE(read_call_message(longest, kKey)->ok());

  // The bridge's own fields: a document id of hex digits, and a known list of ill-formed parts.
  const std::string rest = "\naddr\n1\njson\n{}\necho";
  const std::vector<Case> bridge_cases = {
      {"\n" + rest, "its document id is not 1 to 64 hex digits"},
      {std::string(65, 'a') + "\n" + rest, "its document id is not 1 to 64 hex digits"},
      {"ABCDEF\n" + rest, "its document id is not 1 to 64 hex digits"},
      {kDocument + "\nkey,payload" + rest,
       "its list of ill-formed parts is not one the bridge makes"},
      {kDocument + "\n " + rest, "its list of ill-formed parts is not one the bridge makes"},
      {kDocument + "\nid" + rest, "its list of ill-formed parts is not one the bridge makes"},
  };
  for (const auto& c : bridge_cases) {
    auto read = read_call_message(kKey + "\n" + c.rest, kKey);
    ASSERT_TRUE(read.has_value()) << c.rest;
    ASSERT_FALSE(read->ok()) << c.rest;
    EXPECT_EQ(read->message(), prefix + c.why) << c.rest;
  }
}

TEST(CallMessage, TheBridgeNamesThePartsThatWereNotWellFormed) {
  struct Case {
    std::string ill_formed;
    bool payload, key;
  };
  for (const auto& c : std::vector<Case>{{"", false, false},
                                         {"payload", true, false},
                                         {"key", false, true},
                                         {"payload,key", true, true}}) {
    auto read = read_call_message(
        message(kKey, "a\n1\njson\n\"\xef\xbf\xbd\"\nqu\xef\xbf\xbdit", c.ill_formed), kKey);
    ASSERT_TRUE(read.has_value() && read->ok()) << c.ill_formed;
    EXPECT_EQ((*read)->payload_ill_formed, c.payload) << c.ill_formed;
    EXPECT_EQ((*read)->key_ill_formed, c.key) << c.ill_formed;
    EXPECT_EQ((*read)->key, "qu\xef\xbf\xbdit");
  }
}

TEST(Base64, DecodesStrictStandardBase64) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"AQL6", std::string("\x01\x02\xfa", 3)},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"AA==", std::string(1, '\0')},
      {"Zg", std::nullopt},     // unpadded
      {"Zg=", std::nullopt},    // short padding
      {"Zg===", std::nullopt},  // not a multiple of four
      {"====", std::nullopt},
      {"Z===", std::nullopt},
      {"Zh==", std::nullopt},    // unused bits set
      {"Zm9=", std::nullopt},    // unused bits set
      {"Zm=v", std::nullopt},    // padding inside
      {"Zm9v\n", std::nullopt},  // a line break
      {"Zm 9v", std::nullopt},
      {"Zm-_", std::nullopt},  // the URL alphabet
      {"Zm9\xc3", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decode_base64(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
    }
  }
}

CallMessage call(bool bytes, std::string_view payload) {
  CallMessage m;
  m.key = "cmd";
  m.bytes = bytes;
  m.payload = payload;
  return m;
}

TEST(Payload, ReadsJsonAndBytesWithinTheLimit) {
  auto json = read_payload(call(false, "{\"a\":[1,\"x\"]}"));
  ASSERT_TRUE(json.ok()) << json.message();
  EXPECT_EQ(std::get<nlohmann::json>(json->v), nlohmann::json({{"a", {1, "x"}}}));
  auto empty = read_payload(call(false, ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::get<nlohmann::json>(empty->v).is_null());
  auto bytes = read_payload(call(true, "AQL6"));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes->v), (std::vector<uint8_t>{1, 2, 250}));

  EXPECT_EQ(read_payload(call(false, "{\"a\":"))
                .message()
                .rfind("the arguments of cmd are not valid JSON: ", 0),
            0u);
  EXPECT_EQ(read_payload(call(true, "AQL")).message(),
            "the raw-bytes arguments of cmd are not valid base64");
}

TEST(Payload, APayloadThatWasNotWellFormedIsRefusedWhole) {
  // What arrived is valid JSON with U+FFFD in place of the lone surrogate, but it is not what the
  // page sent: refused with the JSON error, and raw bytes with the base64 error.
  CallMessage json = call(false, "\"a\xef\xbf\xbd\"");
  json.payload_ill_formed = true;
  EXPECT_EQ(read_payload(json).message(),
            "the arguments of cmd are not valid JSON: lone surrogate in the text (not well-formed "
            "UTF-16)");
  CallMessage bytes = call(true, "AQL6");
  bytes.payload_ill_formed = true;
  EXPECT_EQ(read_payload(bytes).message(), "the raw-bytes arguments of cmd are not valid base64");
}

TEST(Payload, TheSizeLimitCountsJsonTextAndDecodedBytes) {
  const std::string too_large(kTooLargeText);
  // JSON: the text's bytes.
  EXPECT_TRUE(read_payload(call(false, "\"12345678\""), 10).ok());
  EXPECT_EQ(read_payload(call(false, "\"123456789\""), 10).message(), too_large);
  // Bytes: what the text decodes to, so 9 bytes (12 characters) pass a limit of 9 and fail 8.
  const std::string nine = "AAAAAAAAAAAA";
  EXPECT_TRUE(read_payload(call(true, nine), 9).ok());
  EXPECT_EQ(read_payload(call(true, nine), 8).message(), too_large);
  EXPECT_TRUE(read_payload(call(true, "AAAAAAAAAA=="), 7).ok());  // 7 bytes
  EXPECT_EQ(read_payload(call(true, "AAAAAAAAAA=="), 6).message(), too_large);
  // Far too long a text is refused before it is decoded, even when it is no base64 at all.
  EXPECT_EQ(read_payload(call(true, std::string(400, '!')), 100).message(), too_large);
  // The default limit is 16 MiB.
  EXPECT_EQ(read_payload(call(false, std::string(kMaxArgumentBytes + 1, ' '))).message(),
            too_large);
}

TEST(SameKey, ComparesWholeKeys) {
  EXPECT_TRUE(same_key("abc", "abc"));
  EXPECT_TRUE(same_key("", ""));
  EXPECT_FALSE(same_key("abc", "abd"));
  EXPECT_FALSE(same_key("abc", "ab"));
  EXPECT_FALSE(same_key("ab", "abc"));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The core bundle and the bridge agree on the event names only by spelling them alike.
TEST(Bridge, TheBridgeAndTheCoreBundleUseTheSameEventsAndTheKeyStaysInTheBridge) {
  std::string core = read_file(std::string(TOLVARO_PAGE_DIR) + "/core.js");
  ASSERT_FALSE(core.empty());
  std::string bridge = bridge_script(kKey, kHandlerName);
  for (auto name : {kCallEvent, kReplyEvent, kHelloEvent, kReadyEvent, kEventEvent}) {
    std::string quoted = "'" + std::string(name) + "'";
    EXPECT_NE(core.find(quoted), std::string::npos) << name;
    EXPECT_NE(bridge.find("\"" + std::string(name) + "\""), std::string::npos) << name;
  }
  EXPECT_NE(bridge.find("\"" + kKey + "\""), std::string::npos);
  EXPECT_NE(bridge.find("messageHandlers"), std::string::npos);
  EXPECT_EQ(core.find("messageHandlers"), std::string::npos);
  // Deliveries go to the bridge's own function in its world; the core bundle has none.
  EXPECT_NE(bridge.find("\"" + std::string(kDeliverFunction) + "\""), std::string::npos);
  EXPECT_EQ(core.find(std::string(kDeliverFunction)), std::string::npos);
  EXPECT_EQ(core.find("__platform_dispatch__"), std::string::npos);
}

TEST(Bridge, ADeliveryScriptCarriesItsTextAsOneStringLiteral) {
  const std::string detail = "[\"e\",[[1,2]],{\"q\":\"\\\"\\n</script>\",\"l\":\"\xe2\x80\xa8\"}]";
  std::string script = delivery_script(kDocument, detail);
  const std::string fn = "window." + std::string(kDeliverFunction);
  EXPECT_EQ(script, fn + "?" + fn + "(\"" + kDocument +
                        "\",\"[\\\"e\\\",[[1,2]],{\\\"q\\\":\\\"\\\\\\\"\\\\n</script>\\\","
                        "\\\"l\\\":\\\"\\u2028\\\"}]\"):false");
}

TEST(Bridge, CallersFitTheWebViewsPageByOrigin) {
  struct Case {
    std::string claimed, shown;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"https://a.example/x?y#z", "https://a.example/other", true},
      {"https://a.example:443/", "https://a.example/", true},
      {"https://a.example/", "http://a.example/", false},
      {"https://a.example/", "https://b.example/", false},
      {"https://a.example:8443/", "https://a.example/", false},
      {"http://127.0.0.1:8/", "http://127.0.0.2:8/", false},
      {"demo-local://localhost/index.html", "demo-local://localhost/other", true},
      {"demo-local://localhost/", "demo-local://elsewhere/", false},
      {"demo-local://localhost/", "http://localhost/", false},
      {"blob:https://a.example/1234", "https://a.example/", true},
      {"blob:https://a.example/1234", "https://b.example/", false},
      {"about:blank", "about:blank", true},
      {"about:blank", "https://a.example/", false},
      {"https://a.example/", "about:blank", false},
      {"data:text/html,x", "data:text/html,y", false},
  };
  for (const auto& c : cases) {
    auto claimed = url::parse(c.claimed);
    auto shown = url::parse(c.shown);
    ASSERT_TRUE(claimed && shown) << c.claimed << " " << c.shown;
    EXPECT_EQ(same_origin(*claimed, *shown), c.fits) << c.claimed << " " << c.shown;
  }
}

}  // namespace
}  // namespace platform::channel

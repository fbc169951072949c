// Copyright Tolvaro. The embedded start page and the local scheme's look-up.
#include <gtest/gtest.h>

#include <map>

#include "platform/base/assets.h"
#include "test_support.h"

namespace tolvaro::manifest {
namespace {

// Copies the bytes unchanged, so a multi-byte UTF-8 character in the page can be searched for by
// its raw bytes.
std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Assets, GetDecompressesAfreshEachCall) {
  EmbeddedAssets assets(embedded_asset_table());
  auto first = assets.get("/index.html");
  auto second = assets.get("/index.html");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
  EXPECT_FALSE(assets.get("index.html").has_value());
  EXPECT_FALSE(assets.get("/missing.html").has_value());
  EXPECT_FALSE(assets.get("").has_value());
  EXPECT_TRUE(assets.get(platform::assets::asset_key("index.html")).has_value());

  auto all = assets.iterate();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "/index.html");
  EXPECT_LT(all[0].second.size(), first->size());  // stored compressed
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
}

TEST(Assets, StartPageSendsTheBrowserToTheHostedApplication) {
  const std::string app = testing::hosted_origin();
  // The provider is a temporary that lasts to the end of this statement. That is long enough,
  // because text() copies the bytes into the string before it goes.
  std::string page = text(*EmbeddedAssets(embedded_asset_table()).get("/index.html"));
  for (const std::string& part :
       {std::string("<html lang=\"en\">"), std::string("<meta charset=\"utf-8\">"),
        std::string("content=\"width=device-width, initial-scale=1\""),
        std::string("<title>Tolvaro</title>"),
        "<meta http-equiv=\"refresh\" content=\"0; url=" + app + "\">",
        std::string("Loading Tolvaro\xE2\x80\xA6"),
        "If this screen sticks, <a href=\"" + app + "\">open in browser</a>.",
        "location.replace(\"" + app + "\"); }, 200);", std::string("#0b1220"),
        std::string("#e6edf7"), std::string("#1f2a44"), std::string("#5b8def"),
        std::string("0.9s linear infinite"), std::string("width: 28px; height: 28px"),
        std::string("3px solid"), std::string("margin: 0 auto 14px"),
        std::string("margin-top: 10px; font-size: 12px; opacity: 0.7"),
        std::string("-apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif")}) {
    // Each fragment may stand anywhere in the page, so moving markup around passes while changing
    // a colour, a size or the wording fails.
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(page.find(app + "/\""), std::string::npos);  // never with a trailing "/"
  EXPECT_EQ(page.find("@TOLVARO_"), std::string::npos);
}

// A provider with chosen keys, to see the order of the local scheme's fallbacks.
class FakeAssets : public platform::assets::AssetProvider {
 public:
  explicit FakeAssets(std::vector<std::string> keys) {
    // The content is a one-byte filler taken from the map's size. The look-up tests compare keys,
    // not bytes.
    for (auto& k : keys) files_[k] = {static_cast<uint8_t>(files_.size())};
  }
  std::optional<std::vector<uint8_t>> get(std::string_view key) const override {
    // The map compares std::string keys, so the view has to be copied into a string for the
    // search.
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
};

TEST(Assets, LocalSchemeTriesPathThenHtmlThenIndexThenTheStartPage) {
  FakeAssets assets(
      {"/index.html", "/a", "/a.html", "/b.html", "/c/index.html", "/d e.html", "/\xC3\xA9.html"});
  struct Case {
    const char* request;
    const char* found;
  } cases[] = {
      {"/", "/index.html"},    {"", "/index.html"},           {"/a", "/a"},
      {"/b", "/b.html"},       {"/c", "/c/index.html"},       {"/nothing", "/index.html"},
      {"/d%20e", "/d e.html"}, {"/%C3%A9", "/\xC3\xA9.html"}, {"/c/", "/index.html"},
  };
  for (const auto& c : cases) {
    auto found = platform::assets::find_local_asset(assets, c.request);
    ASSERT_TRUE(found.has_value()) << c.request;
    EXPECT_EQ(found->key, c.found) << c.request;
  }
  FakeAssets empty({});
  EXPECT_FALSE(platform::assets::find_local_asset(empty, "/").has_value());

  // Every path at the program's local origin yields the start page.
  EmbeddedAssets program(embedded_asset_table());
  for (const char* request : {"/", "/index.html", "/keypad", "/x/y/z.js"}) {
    auto found = platform::assets::find_local_asset(program, request);
    ASSERT_TRUE(found.has_value()) << request;
    EXPECT_EQ(found->key, "/index.html");
  }
}

TEST(Assets, AssetKeysAreAbsoluteUtf8) {
  EXPECT_EQ(platform::assets::asset_key("index.html"), "/index.html");
  EXPECT_EQ(platform::assets::asset_key("/index.html"), "/index.html");
  EXPECT_EQ(platform::assets::asset_key(""), "/");
  EXPECT_EQ(platform::assets::asset_key("a\xFF"
                                        "b"),
            "/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(platform::assets::asset_key("\xC3\xA9"), "/\xC3\xA9");
}

TEST(Assets, BrokenStreamsGiveNothing) {
  const uint8_t garbage[] = {0xFF, 0x00, 0x12, 0x34};
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
  const AssetEntry& stored = embedded_asset_table().slots[0];
  // Half a stream starts out valid, so this covers input that ends early: no partial output is
  // handed back.
  std::vector<uint8_t> truncated(stored.data, stored.data + stored.size / 2);
  EXPECT_FALSE(brotli_decompress(truncated).has_value());
  std::vector<uint8_t> whole(stored.data, stored.data + stored.size);
  EXPECT_TRUE(brotli_decompress(whole, 1).has_value());  // a small hint only costs regrowth

  // The perfect hash finds each key in one slot: a key of the same hash but other text is absent.
  AssetEntry slot{"/index.html", stored.data, stored.size, stored.original_size};
  // The table refers to the slot by pointer and count, so the slot must outlive both the table and
  // the provider built on it.
  AssetTable table{0, {&slot, 1}, {}, {}};
  EmbeddedAssets one(table);
  EXPECT_TRUE(one.get("/index.html").has_value());
  EXPECT_FALSE(one.get("/other.html").has_value());
}

}  // namespace
}  // namespace tolvaro::manifest

// Copyright Tolvaro. Assembling the manifest: record, identity, window, sections, description.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "manifest/detail/json_read.h"
#include "platform/deeplink/settings.h"
#include "platform/updater/settings.h"
#include "test_support.h"

namespace tolvaro::manifest {
namespace {

using testing::program_manifest;

TEST(Manifest, TwoAssembliesAreEqual) {
  AppManifest a = build_app_manifest(embedded_asset_table());
  AppManifest b = build_app_manifest(embedded_asset_table());
  EXPECT_TRUE(a == b);
  // A change deep inside one window must be seen, which shows that the comparison reaches nested
  // records and does not simply answer true.
  b.config.app.windows.front().title = "Other";
  EXPECT_FALSE(a == b);
}

TEST(Manifest, IdentityAndConfigurationAgree) {
  const AppManifest& m = program_manifest();
  EXPECT_EQ(m.identity.product_name, "Tolvaro");
  EXPECT_EQ(m.identity.package_name, "tolvaro-desktop");
  EXPECT_TRUE(m.identity.authors.empty());
  EXPECT_TRUE(m.identity.description.empty());
  // The version is kept twice, parsed in the identity and as text in the configuration. Both must
  // be raised together, along with the literals here.
  EXPECT_EQ(m.identity.version, platform::semver::parse("1.0.3").value());
  EXPECT_GT(m.identity.version, platform::semver::parse("1.0.2").value());
  EXPECT_TRUE(m.identity.version.pre.empty());
  EXPECT_TRUE(m.identity.version.build.empty());
  EXPECT_EQ(m.config.product_name, "Tolvaro");
  EXPECT_EQ(m.config.version, "1.0.3");
  EXPECT_FALSE(m.config.identifier.empty());
  EXPECT_FALSE(m.config.schema.has_value());
  EXPECT_FALSE(m.config.main_binary_name.has_value());
  EXPECT_EQ(m.local_origin(), "tolvaro-app://localhost");
  EXPECT_EQ(m.pattern, PagePattern::Direct);
}

TEST(Manifest, IconsAndScripts) {
  const AppManifest& m = program_manifest();
  EXPECT_FALSE(m.app_icon.has_value());
  EXPECT_FALSE(m.tray_image.has_value());
  ASSERT_TRUE(m.default_window_icon.has_value());
  EXPECT_EQ(m.default_window_icon->width, 32u);
  EXPECT_EQ(m.default_window_icon->height, 32u);
  EXPECT_EQ(m.default_window_icon->size, 4096u);
  // The logo has transparent corners and an opaque middle.
  EXPECT_EQ(m.default_window_icon->rgba[3], 0);
  EXPECT_EQ(m.default_window_icon->rgba[(16 * 32 + 16) * 4 + 3], 255);
  // Rows top to bottom, each pixel red, green, blue, alpha: pixels of icons/32x32.png whose
  // mirror image across the middle row differs and whose red and blue differ, so that flipped
  // rows or swapped channels show.
  const struct {
    unsigned x, y;
    std::array<uint8_t, 4> rgba;
  } pixels[] = {
      {0, 0, {0, 0, 0, 0}},          {16, 16, {111, 155, 241, 255}}, {9, 7, {224, 233, 252, 255}},
      {9, 24, {101, 148, 240, 255}}, {20, 13, {214, 226, 251, 255}}, {20, 18, {91, 141, 239, 255}},
      {8, 25, {183, 205, 248, 255}}, {8, 6, {255, 255, 255, 255}},
  };
  for (const auto& p : pixels) {
    const uint8_t* at = m.default_window_icon->rgba + (p.y * 32 + p.x) * 4;
    EXPECT_EQ((std::array<uint8_t, 4>{at[0], at[1], at[2], at[3]}), p.rgba) << p.x << "," << p.y;
  }

  ASSERT_TRUE(m.page_api_scripts.has_value());
  std::vector<std::string> bundles;
  for (const auto& s : *m.page_api_scripts) {
    bundles.emplace_back(s.bundle);
    EXPECT_FALSE(s.text.empty());
    EXPECT_EQ(s.text.find("__PAGE_GLOBAL__"), std::string_view::npos);
  }
  EXPECT_EQ(bundles, (std::vector<std::string>{"core", "autostart", "deep-link", "global-shortcut",
                                               "notification", "opener", "process", "updater"}));
}

// Starts from the defaults and sets seven fields. The comparison covers the whole record, so any
// other field that the configuration sets must be added here; the label "main" comes from the
// defaults.
WindowSpec expected_main_window() {
  WindowSpec w;
  w.url = WindowAddress::parsed(testing::url(testing::hosted_origin() + "/"));
  w.center = true;
  w.width = 1440.0;
  w.height = 900.0;
  w.min_width = 1024.0;
  w.min_height = 680.0;
  w.title = "Tolvaro";
  return w;
}

TEST(Manifest, MainWindowIsTheDefaultsWithItsOwnValues) {
  const auto& windows = program_manifest().config.app.windows;
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], expected_main_window());
  EXPECT_EQ(windows[0].url.kind, WindowAddress::Kind::External);
  const std::string href = windows[0].url.url.serialize();
  // The window address ends in "/", whereas the link in the start page must not. The two are
  // checked separately, so copying one form into the other breaks a test.
  EXPECT_EQ(href, testing::hosted_origin() + "/");
  EXPECT_FALSE(windows[0].x.has_value());
  EXPECT_FALSE(windows[0].max_width.has_value());
}

TEST(Manifest, WindowRecordWithNoKeysIsTheDefaults) {
  WindowSpec read;
  // An empty object reads without error, so no key of a window record is required.
  ASSERT_TRUE(detail::read_json(nlohmann::json::object(), read, "").ok());
  EXPECT_EQ(read, WindowSpec{});
  EXPECT_EQ(read.label, "main");
  EXPECT_EQ(read.url.kind, WindowAddress::Kind::LocalPath);
  EXPECT_EQ(read.url.local_path, "index.html");
  EXPECT_EQ(read.width, 800.0);
  EXPECT_EQ(read.height, 600.0);
  EXPECT_EQ(read.title, kPlaceholderTitle);
}

TEST(Manifest, WindowRecordReaderIsStrict) {
  // The accepted rows show that "preventOverflow" takes either a size or a boolean and that a
  // colour may have eight hex digits. The refused rows cover a misspelt key, which is an error and
  // not ignored, and values of the wrong type or length.
  struct Case {
    const char* json;
    const char* error;  // empty: reads
  } cases[] = {
      {R"({"width": 1440, "center": true, "theme": "dark", "backgroundColor": "#0b1220ff"})", ""},
      {R"({"preventOverflow": {"width": 4, "height": 8}})", ""},
      {R"({"preventOverflow": true})", ""},
      {R"({"widht": 10})", "widht: unknown key"},
      {R"({"width": "wide"})", "width: invalid type: string \"wide\", expected a number"},
      {R"({"theme": "blue"})", "theme: invalid type"},
      {R"({"backgroundColor": "#12"})", "backgroundColor: invalid type"},
      {R"({"dataStoreIdentifier": [1, 2]})", "dataStoreIdentifier: invalid type"},
  };
  for (const auto& c : cases) {
    WindowSpec spec;
    // Text that is not JSON would throw in parse() before the reader runs, so the status covers
    // just the content of the record.
    auto status = detail::read_json(nlohmann::json::parse(c.json), spec, "");
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(status.ok()) << c.json << ": " << status.message();
    } else {
      ASSERT_FALSE(status.ok()) << c.json;
      // rfind with position 0 tests for a prefix, so a message may carry more detail after the
      // expected start. Each one begins with the offending key.
      EXPECT_EQ(status.message().rfind(c.error, 0), 0u) << status.message();
    }
  }
}

TEST(Manifest, AddressTextsAreClassifiedByScheme) {
  struct Case {
    const char* text;
    WindowAddress::Kind kind;
  } cases[] = {
      {"https://app.example.com/", WindowAddress::Kind::External},
      {"http://127.0.0.1:8080/x", WindowAddress::Kind::External},
      {"tolvaro://open", WindowAddress::Kind::Custom},
      {"file:///tmp/a.html", WindowAddress::Kind::Custom},
      {"index.html", WindowAddress::Kind::LocalPath},
      {"pages/keypad.html", WindowAddress::Kind::LocalPath},
  };
  for (const auto& c : cases) {
    WindowAddress a = classify_window_address(c.text);
    EXPECT_EQ(a.kind, c.kind) << c.text;
    if (c.kind == WindowAddress::Kind::LocalPath) {
      // A local path is kept as written, with no leading "/" added.
      EXPECT_EQ(a.local_path, c.text);
    }
  }
}

TEST(Manifest, SectionsHoldTheProgramsSettings) {
  const ManifestConfig& c = program_manifest().config;
  const SecuritySection& s = c.app.security;
  ASSERT_EQ(s.capability_refs.size(), 2u);
  // std::get throws if the entry holds another alternative, so this also checks that the
  // capability is referred to by name and not written inline.
  EXPECT_EQ(std::get<std::string>(s.capability_refs[0]), "default");
  EXPECT_EQ(std::get<std::string>(s.capability_refs[1]), "mini-keypad");
  EXPECT_FALSE(s.csp.has_value());
  EXPECT_FALSE(s.dev_csp.has_value());
  EXPECT_FALSE(s.extra_headers.has_value());
  EXPECT_FALSE(s.freeze_prototype);
  // This setting can hold more than a boolean, so the alternative is checked together with its
  // value.
  EXPECT_EQ(std::get<bool>(s.csp_modification_disabled), false);
  EXPECT_FALSE(s.asset_protocol.enable);
  EXPECT_TRUE(std::get<std::vector<std::string>>(s.asset_protocol.scope).empty());
  EXPECT_FALSE(s.isolation_pattern.isolated);
  EXPECT_TRUE(c.app.page_global_api);
  EXPECT_FALSE(c.app.gtk_app_id_from_identifier);
  EXPECT_FALSE(c.app.mac_private_api);
  EXPECT_FALSE(c.app.tray_setting.has_value());
  EXPECT_EQ(c.build.front_end_dir, "../dist");
  EXPECT_FALSE(c.build.dev_url.has_value());
  EXPECT_FALSE(c.build.remove_unused_commands);
  EXPECT_EQ(c.bundle.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
  // Comparing with a default-built record shows that the configuration sets nothing for this
  // package format.
  EXPECT_EQ(c.bundle.deb, DebPackaging{});
  EXPECT_EQ(c.bundle.rpm, RpmPackaging{});
}

TEST(Manifest, ServiceSettingsReadByTheirServices) {
  const ServiceSettings& services = program_manifest().config.services;
  ASSERT_EQ(services.size(), 2u);
  // The whole object is compared, so an additional platform or scheme fails here.
  EXPECT_EQ(services.at("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["tolvaro"]}})"));
  const nlohmann::json& updater = services.at("updater");
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  // nlohmann::json keeps object keys sorted by default, so this order is alphabetical and says
  // nothing about the order in the source text.
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "dialog", "endpoints", "pubkey"}));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);

  // The stored JSON goes through the reader of the service itself, so a change to the format it
  // accepts is noticed here and not first at start-up.
  auto links = platform::deeplink::read_settings(services.at("deep-link"));
  ASSERT_TRUE(links.ok()) << links.message();
  EXPECT_EQ(links->schemes(), std::vector<std::string>{"tolvaro"});
  auto updates = platform::updater::read_settings(updater);
  ASSERT_TRUE(updates.ok()) << updates.message();
  ASSERT_EQ(updates->endpoints.size(), 1u);
  EXPECT_EQ(updates->endpoints[0].scheme, "https");
}

TEST(Manifest, DescriptionForTheApplicationBuilder) {
  AppManifest m = build_app_manifest(embedded_asset_table());
  // Copied before the move, because the manifest is given up to describe() and must not be read
  // afterwards.
  const std::string identifier = m.config.identifier;
  platform::app::AppDescription d = describe(std::move(m));
  EXPECT_EQ(d.identifier, identifier);
  EXPECT_EQ(d.product_name, "Tolvaro");
  EXPECT_EQ(d.version.to_string(), "1.0.3");
  ASSERT_EQ(d.windows.size(), 1u);
  const auto& w = d.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url.kind, platform::window::WindowUrl::Kind::External);
  EXPECT_EQ(w.url.url.serialize(), testing::hosted_origin() + "/");
  EXPECT_EQ(w.title, "Tolvaro");
  EXPECT_EQ(w.width, 1440.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 1024.0);
  EXPECT_EQ(w.min_height, 680.0);
  EXPECT_TRUE(w.center);
  // The expected window record never sets this, so the value comes from the defaults and has to
  // survive the conversion.
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.x.has_value());
  EXPECT_EQ(d.service_settings.size(), 2u);
  ASSERT_TRUE(d.assets);
  EXPECT_TRUE(d.assets->get("/index.html").has_value());
  ASSERT_TRUE(d.default_window_icon.has_value());
  // One script for each bundle in the manifest, the core one and seven services.
  EXPECT_EQ(d.page_scripts.size(), 8u);
  ASSERT_TRUE(d.authority);
  // Just the scheme: the manifest's local origin adds "://localhost" to it, so the two must change
  // together.
  EXPECT_EQ(d.local_scheme, "tolvaro-app");
  EXPECT_EQ(d.page_global_name, "tolvaroDesktop");
  EXPECT_FALSE(d.use_identifier_as_gtk_app_id);
}

TEST(Manifest, FixedTextThatDoesNotParseIsAPanic) {
  // A try block instead of EXPECT_THROW, because the message and the recorded source position are
  // examined as well.
  try {
    // The space makes the host invalid, so the parse fails before any address is built.
    parse_fixed_url("window address", "https://exa mple.com/");
    FAIL() << "no panic";
  } catch (const ManifestPanic& panic) {
    EXPECT_EQ(std::string(panic.what()).rfind("failed to parse fixed value window address: ", 0),
              0u)
        << panic.what();
    EXPECT_GT(panic.where().line(), 0u);
  }
  ResolvedTable bad;
  bad.contexts.push_back(GrantContext{false, {"https://example.com/(unclosed"}, {"main"}, {}});
  // The grant points at context 0, so the faulty context is in use when the table is built.
  bad.grants["k"] = {GroupRef{0, std::nullopt}};
  EXPECT_THROW(build_permission_table(bad, true), ManifestPanic);
  // The remote pattern is gone and the grant still points at index 0, so the unclosed bracket in
  // the window pattern is now the sole cause of the panic.
  bad.contexts[0] = GrantContext{true, {}, {"[unclosed"}, {}};
  EXPECT_THROW(build_permission_table(bad, true), ManifestPanic);
}

}  // namespace
}  // namespace tolvaro::manifest

// Copyright Tolvaro. The configuration keys of the manifest's records, field by field.
//
// One list per record gives each field's key in the data files and its member, in declared
// order. The build-time reader and the code generator both walk these lists, so a record, its
// data-file form and its generated form cannot drift apart.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "manifest/catalogue.h"
#include "manifest/config.h"
#include "manifest/resolver.h"
#include "manifest/window_spec.h"

namespace tolvaro::manifest::detail {

// Maps record members to their data-file keys at compile time, so code that handles records can be
// written once over the lists instead of once per struct. A Field entry carries the key, the
// member's name and a pointer to the member; Fields<S>::list puts a record's entries in a tuple,
// and EnumNames<E>::list pairs data-file text with C++ enumerator names. Code that meets a type
// can ask HasFields or HasEnumNames which of the two applies, and go down from BundleSection into
// RpmPackaging through that type's own list. The lists are constexpr, so nothing has to be set up
// at run time.
template <class S, class T>
struct Field {
  std::string_view key;     // key in the data file
  std::string_view member;  // C++ member name, for generated code
  // record.*ptr reads or writes the field of a given S object. Its type is exactly T, so overload
  // resolution can choose the matching read_json: for RpmPackaging's epoch, T is uint32_t and the
  // unsigned range check applies.
  T S::*ptr;
};

// Specialised for every record with a field list: `name` (the C++ type) and `list`.
template <class S>
struct Fields;

// True once a Fields specialisation with a list is visible. The primary template is only declared,
// so naming list in it fails and the concept yields false instead of an error. A specialisation
// must come before the first test of its type, because the answer for one type may not change
// within the program.
template <class S>
concept HasFields = requires { Fields<S>::list; };

// Specialised for every enumeration: pairs of data-file text and C++ enumerator name.
template <class E>
struct EnumNames;

// The member is named once and yields the type, the text and the pointer, so these three agree,
// and a misspelt member does not compile. The key is free text that the compiler cannot check.
// TOLVARO_FIELD(RpmPackaging, epoch, "epoch") becomes Field<RpmPackaging, uint32_t>{"epoch",
// "epoch", &RpmPackaging::epoch}. The macro is undefined after the last record, so new lists go
// above that point.
#define TOLVARO_FIELD(S, member, key) Field<S, decltype(S::member)>{key, #member, &S::member}

template <>
struct Fields<OverflowMargin> {
  // Written by hand, since a template cannot spell its own argument. After a type is renamed this
  // text has to be changed too, as nothing here compares the two.
  static constexpr std::string_view name = "OverflowMargin";
  // A tuple and not an array, because an entry's type includes its member's type and may differ
  // from its neighbour's. std::apply with a fold expression visits the entries in this order.
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(OverflowMargin, width, "width"),
                                               TOLVARO_FIELD(OverflowMargin, height, "height"));
};

template <>
struct Fields<LogicalPosition> {
  static constexpr std::string_view name = "LogicalPosition";
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(LogicalPosition, x, "x"),
                                               TOLVARO_FIELD(LogicalPosition, y, "y"));
};

template <>
struct Fields<WindowSpec> {
  using W = WindowSpec;
  static constexpr std::string_view name = "WindowSpec";
  // Multi-word keys are the member names in camelCase, so min_width stands under "minWidth". A
  // member added to WindowSpec without an entry here still compiles, but code that walks the list
  // does not see it; add both together. Renaming a member stops the build until its entry follows,
  // whereas changing a key silently changes the data-file format.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(W, label, "label"), TOLVARO_FIELD(W, create, "create"),
      TOLVARO_FIELD(W, url, "url"), TOLVARO_FIELD(W, user_agent, "userAgent"),
      TOLVARO_FIELD(W, drag_drop_enabled, "dragDropEnabled"), TOLVARO_FIELD(W, center, "center"),
      TOLVARO_FIELD(W, x, "x"), TOLVARO_FIELD(W, y, "y"), TOLVARO_FIELD(W, width, "width"),
      TOLVARO_FIELD(W, height, "height"), TOLVARO_FIELD(W, min_width, "minWidth"),
      TOLVARO_FIELD(W, min_height, "minHeight"), TOLVARO_FIELD(W, max_width, "maxWidth"),
      TOLVARO_FIELD(W, max_height, "maxHeight"),
      TOLVARO_FIELD(W, prevent_overflow, "preventOverflow"),
      TOLVARO_FIELD(W, resizable, "resizable"), TOLVARO_FIELD(W, maximizable, "maximizable"),
      TOLVARO_FIELD(W, minimizable, "minimizable"), TOLVARO_FIELD(W, closable, "closable"),
      TOLVARO_FIELD(W, title, "title"), TOLVARO_FIELD(W, fullscreen, "fullscreen"),
      TOLVARO_FIELD(W, focus, "focus"), TOLVARO_FIELD(W, focusable, "focusable"),
      TOLVARO_FIELD(W, transparent, "transparent"), TOLVARO_FIELD(W, maximized, "maximized"),
      TOLVARO_FIELD(W, visible, "visible"), TOLVARO_FIELD(W, decorations, "decorations"),
      TOLVARO_FIELD(W, always_on_bottom, "alwaysOnBottom"),
      TOLVARO_FIELD(W, always_on_top, "alwaysOnTop"),
      TOLVARO_FIELD(W, visible_on_all_workspaces, "visibleOnAllWorkspaces"),
      TOLVARO_FIELD(W, content_protected, "contentProtected"),
      TOLVARO_FIELD(W, skip_taskbar, "skipTaskbar"),
      TOLVARO_FIELD(W, window_classname, "windowClassname"), TOLVARO_FIELD(W, theme, "theme"),
      TOLVARO_FIELD(W, title_bar_style, "titleBarStyle"),
      TOLVARO_FIELD(W, traffic_light_position, "trafficLightPosition"),
      TOLVARO_FIELD(W, hidden_title, "hiddenTitle"),
      TOLVARO_FIELD(W, accept_first_mouse, "acceptFirstMouse"),
      TOLVARO_FIELD(W, tabbing_identifier, "tabbingIdentifier"),
      TOLVARO_FIELD(W, additional_browser_args, "additionalBrowserArgs"),
      TOLVARO_FIELD(W, shadow, "shadow"), TOLVARO_FIELD(W, window_effects, "windowEffects"),
      TOLVARO_FIELD(W, incognito, "incognito"), TOLVARO_FIELD(W, parent, "parent"),
      TOLVARO_FIELD(W, proxy_url, "proxyUrl"),
      TOLVARO_FIELD(W, zoom_hotkeys_enabled, "zoomHotkeysEnabled"),
      TOLVARO_FIELD(W, browser_extensions_enabled, "browserExtensionsEnabled"),
      TOLVARO_FIELD(W, use_https_scheme, "useHttpsScheme"), TOLVARO_FIELD(W, devtools, "devtools"),
      TOLVARO_FIELD(W, background_color, "backgroundColor"),
      TOLVARO_FIELD(W, background_throttling, "backgroundThrottling"),
      TOLVARO_FIELD(W, javascript_disabled, "javascriptDisabled"),
      TOLVARO_FIELD(W, allow_link_preview, "allowLinkPreview"),
      TOLVARO_FIELD(W, disable_input_accessory_view, "disableInputAccessoryView"),
      TOLVARO_FIELD(W, data_directory, "dataDirectory"),
      TOLVARO_FIELD(W, data_store_identifier, "dataStoreIdentifier"),
      TOLVARO_FIELD(W, scroll_bar_style, "scrollBarStyle"));
};

template <>
struct Fields<TraySetting> {
  static constexpr std::string_view name = "TraySetting";
  // menu_on_left_click starts out true in the struct, so code that leaves a member alone when its
  // key is absent keeps true, not false.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(TraySetting, icon_path, "iconPath"), TOLVARO_FIELD(TraySetting, id, "id"),
      TOLVARO_FIELD(TraySetting, tooltip, "tooltip"), TOLVARO_FIELD(TraySetting, title, "title"),
      TOLVARO_FIELD(TraySetting, menu_on_left_click, "menuOnLeftClick"));
};

template <>
struct Fields<AssetScopePatterns> {
  static constexpr std::string_view name = "AssetScopePatterns";
  // These keys belong to the object form of AssetScope; the other form is a bare list of paths and
  // has no keys. require_literal_leading_dot is optional, which keeps "not given" apart from an
  // explicit false.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(AssetScopePatterns, allow, "allow"),
      TOLVARO_FIELD(AssetScopePatterns, deny, "deny"),
      TOLVARO_FIELD(AssetScopePatterns, require_literal_leading_dot, "requireLiteralLeadingDot"));
};

template <>
struct Fields<AssetProtocol> {
  static constexpr std::string_view name = "AssetProtocol";
  // scope is a variant, not a listed record, so code that reaches it has to pick the alternative
  // first: a JSON array fits the plain list, an object fits AssetScopePatterns.
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(AssetProtocol, scope, "scope"),
                                               TOLVARO_FIELD(AssetProtocol, enable, "enable"));
};

template <>
struct Fields<SecuritySection> {
  using S = SecuritySection;
  static constexpr std::string_view name = "SecuritySection";
  // capability_refs stands under "capabilities", so this key cannot be derived from the member
  // name. Its elements are variants, either an identifier or a full CapabilitySpec.
  // IsolationPattern has no field list, because its data-file form is a string or a one-key
  // object; json_read.cpp has a read_json overload for it.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, csp, "csp"), TOLVARO_FIELD(S, dev_csp, "devCsp"),
      TOLVARO_FIELD(S, freeze_prototype, "freezePrototype"),
      TOLVARO_FIELD(S, csp_modification_disabled, "cspModificationDisabled"),
      TOLVARO_FIELD(S, asset_protocol, "assetProtocol"),
      TOLVARO_FIELD(S, isolation_pattern, "isolationPattern"),
      TOLVARO_FIELD(S, capability_refs, "capabilities"),
      TOLVARO_FIELD(S, extra_headers, "extraHeaders"));
};

template <>
struct Fields<AppSection> {
  using S = AppSection;
  static constexpr std::string_view name = "AppSection";
  // tray_setting stands under "tray"; the other keys here are the camelCase member names.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, windows, "windows"), TOLVARO_FIELD(S, security, "security"),
      TOLVARO_FIELD(S, tray_setting, "tray"), TOLVARO_FIELD(S, mac_private_api, "macPrivateApi"),
      TOLVARO_FIELD(S, page_global_api, "pageGlobalApi"),
      TOLVARO_FIELD(S, gtk_app_id_from_identifier, "gtkAppIdFromIdentifier"));
};

template <>
struct Fields<BuildSection> {
  using S = BuildSection;
  static constexpr std::string_view name = "BuildSection";
  // features is an optional list, so an absent one differs from an empty one.
  // additional_watch_folders is a plain vector, where both cases end up as an empty vector.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, front_end_dir, "frontEndDir"), TOLVARO_FIELD(S, dev_url, "devUrl"),
      TOLVARO_FIELD(S, before_dev_command, "beforeDevCommand"),
      TOLVARO_FIELD(S, before_build_command, "beforeBuildCommand"),
      TOLVARO_FIELD(S, before_bundle_command, "beforeBundleCommand"),
      TOLVARO_FIELD(S, features, "features"),
      TOLVARO_FIELD(S, remove_unused_commands, "removeUnusedCommands"),
      TOLVARO_FIELD(S, additional_watch_folders, "additionalWatchFolders"));
};

template <>
struct Fields<DebPackaging> {
  static constexpr std::string_view name = "DebPackaging";
  // The keys inside files are data, not field names, so they cannot be checked against a list the
  // way the keys of this record can.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(DebPackaging, depends, "depends"),
      TOLVARO_FIELD(DebPackaging, section, "section"),
      TOLVARO_FIELD(DebPackaging, priority, "priority"),
      TOLVARO_FIELD(DebPackaging, files, "files"));
};
template <>
struct Fields<RpmPackaging> {
  static constexpr std::string_view name = "RpmPackaging";
  // epoch is a uint32_t: the integer reader accepts 0 to 4294967295 and rejects -1 and 4294967296.
  // release is text, so a JSON number 1 does not fit it while "1" does.
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(RpmPackaging, depends, "depends"),
                                               TOLVARO_FIELD(RpmPackaging, release, "release"),
                                               TOLVARO_FIELD(RpmPackaging, epoch, "epoch"));
};
template <>
struct Fields<AppImagePackaging> {
  static constexpr std::string_view name = "AppImagePackaging";
  // A single entry is still wrapped in a tuple, so code that walks lists needs no special case for
  // it.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(AppImagePackaging, bundle_media_framework, "bundleMediaFramework"));
};
template <>
struct Fields<WindowsPackaging> {
  static constexpr std::string_view name = "WindowsPackaging";
  // The two optional strings can tell "not set" from an empty text; allow_downgrades cannot show
  // whether it was set, and starts out true.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(WindowsPackaging, certificate_thumbprint, "certificateThumbprint"),
      TOLVARO_FIELD(WindowsPackaging, digest_algorithm, "digestAlgorithm"),
      TOLVARO_FIELD(WindowsPackaging, allow_downgrades, "allowDowngrades"));
};
template <>
struct Fields<MacosPackaging> {
  static constexpr std::string_view name = "MacosPackaging";
  // The version is kept as text. The string reader refuses a JSON number, so the data file has to
  // say "10.13" with quotes.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(MacosPackaging, minimum_system_version, "minimumSystemVersion"));
};
template <>
struct Fields<IosPackaging> {
  static constexpr std::string_view name = "IosPackaging";
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(IosPackaging, minimum_system_version, "minimumSystemVersion"));
};

template <>
struct Fields<BundleSection> {
  using S = BundleSection;
  static constexpr std::string_view name = "BundleSection";
  // bundle_icons stands under "icons". file_associations holds raw JSON, so its inner keys have no
  // list here. The packaging members from deb to ios are records with lists of their own. The key
  // "windows" also occurs in AppSection, where it holds window specs; here it holds
  // WindowsPackaging, and the entry's S and T keep the two apart.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, active, "active"), TOLVARO_FIELD(S, targets, "targets"),
      TOLVARO_FIELD(S, create_updater_artifacts, "createUpdaterArtifacts"),
      TOLVARO_FIELD(S, bundle_icons, "icons"), TOLVARO_FIELD(S, publisher, "publisher"),
      TOLVARO_FIELD(S, homepage, "homepage"), TOLVARO_FIELD(S, copyright, "copyright"),
      TOLVARO_FIELD(S, license, "license"), TOLVARO_FIELD(S, category, "category"),
      TOLVARO_FIELD(S, short_description, "shortDescription"),
      TOLVARO_FIELD(S, long_description, "longDescription"),
      TOLVARO_FIELD(S, resources, "resources"),
      TOLVARO_FIELD(S, file_associations, "fileAssociations"),
      TOLVARO_FIELD(S, external_bin, "externalBin"), TOLVARO_FIELD(S, deb, "deb"),
      TOLVARO_FIELD(S, rpm, "rpm"), TOLVARO_FIELD(S, appimage, "appimage"),
      TOLVARO_FIELD(S, windows, "windows"), TOLVARO_FIELD(S, macos, "macos"),
      TOLVARO_FIELD(S, ios, "ios"));
};

template <>
struct Fields<PermissionRef> {
  static constexpr std::string_view name = "PermissionRef";
  // The PermissionRef overload in json_read.cpp spells these keys out again, because it also
  // accepts a bare string. A new field has to be added in both places, or that reader reports its
  // key as unknown.
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(PermissionRef, identifier, "identifier"),
                                               TOLVARO_FIELD(PermissionRef, allow, "allow"),
                                               TOLVARO_FIELD(PermissionRef, deny, "deny"));
};

template <>
struct Fields<CapabilitySpec> {
  using S = CapabilitySpec;
  static constexpr std::string_view name = "CapabilitySpec";
  // The CapabilitySpec overload in json_read.cpp uses its own key names: there remote_urls is
  // filled from {"remote": {"urls": [...]}}, and "remoteUrls" is an unknown key. The other keys
  // are the same in both, and a new field needs an entry here and a branch there.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, identifier, "identifier"), TOLVARO_FIELD(S, description, "description"),
      TOLVARO_FIELD(S, local, "local"), TOLVARO_FIELD(S, remote_urls, "remoteUrls"),
      TOLVARO_FIELD(S, windows, "windows"), TOLVARO_FIELD(S, webviews, "webviews"),
      TOLVARO_FIELD(S, permissions, "permissions"), TOLVARO_FIELD(S, app_commands, "appCommands"),
      TOLVARO_FIELD(S, platforms, "platforms"));
};

template <>
struct Fields<PermissionDef> {
  using S = PermissionDef;
  static constexpr std::string_view name = "PermissionDef";
  // definition_version stands under "version". Both scope lists and platforms are optional, so
  // code that walks this list has to keep an absent list distinct from an empty one.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, definition_version, "version"), TOLVARO_FIELD(S, identifier, "identifier"),
      TOLVARO_FIELD(S, description, "description"),
      TOLVARO_FIELD(S, commands_allowed, "commandsAllowed"),
      TOLVARO_FIELD(S, commands_denied, "commandsDenied"),
      TOLVARO_FIELD(S, scope_allow, "scopeAllow"), TOLVARO_FIELD(S, scope_deny, "scopeDeny"),
      TOLVARO_FIELD(S, platforms, "platforms"));
};

template <>
struct Fields<PermissionSetDef> {
  using S = PermissionSetDef;
  static constexpr std::string_view name = "PermissionSetDef";
  static constexpr auto list = std::make_tuple(TOLVARO_FIELD(S, identifier, "identifier"),
                                               TOLVARO_FIELD(S, description, "description"),
                                               TOLVARO_FIELD(S, members, "members"));
};

template <>
struct Fields<GrantContext> {
  using S = GrantContext;
  static constexpr std::string_view name = "GrantContext";
  // The four keys are also in CapabilitySpec's list, with the same member names.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, local, "local"), TOLVARO_FIELD(S, remote_urls, "remoteUrls"),
      TOLVARO_FIELD(S, windows, "windows"), TOLVARO_FIELD(S, webviews, "webviews"));
};

template <>
struct Fields<ScopeValues> {
  using S = ScopeValues;
  static constexpr std::string_view name = "ScopeValues";
  static constexpr auto list =
      std::make_tuple(TOLVARO_FIELD(S, allow, "allow"), TOLVARO_FIELD(S, deny, "deny"));
};

template <>
struct Fields<ResolvedTable> {
  using S = ResolvedTable;
  static constexpr std::string_view name = "ResolvedTable";
  // Keep the entries in the order in which the struct declares its members. C++ accepts designated
  // initialisers only in declaration order, so generated code that writes them while walking this
  // list would stop compiling if two entries were swapped.
  static constexpr auto list = std::make_tuple(
      TOLVARO_FIELD(S, contexts, "contexts"), TOLVARO_FIELD(S, grants, "grants"),
      TOLVARO_FIELD(S, denials, "denials"), TOLVARO_FIELD(S, scopes_by_id, "scopesById"),
      TOLVARO_FIELD(S, scopes_by_service, "scopesByService"));
};

#undef TOLVARO_FIELD

// Both halves of a pair are plain text, so a misspelt or left-out enumerator is not noticed in
// this header. A wrong C++ name shows up only where code generated from it is compiled.
template <>
struct EnumNames<Theme> {
  static constexpr std::string_view name = "Theme";
  // std::pair turns the literals into const char*, which gives the elements one type whatever
  // their length and lets std::array deduce its size. Compare through std::string_view, since ==
  // on two const char* compares addresses.
  static constexpr std::array list = {std::pair{"light", "Light"}, std::pair{"dark", "Dark"}};
};
template <>
struct EnumNames<TitleBarStyle> {
  static constexpr std::string_view name = "TitleBarStyle";
  static constexpr std::array list = {std::pair{"visible", "Visible"},
                                      std::pair{"transparent", "Transparent"},
                                      std::pair{"overlay", "Overlay"}};
};
template <>
struct EnumNames<BackgroundThrottling> {
  static constexpr std::string_view name = "BackgroundThrottling";
  static constexpr std::array list = {std::pair{"disabled", "Disabled"},
                                      std::pair{"suspend", "Suspend"},
                                      std::pair{"throttle", "Throttle"}};
};
template <>
struct EnumNames<ScrollBarStyle> {
  static constexpr std::string_view name = "ScrollBarStyle";
  // The data-file text starts in lower case and the enumerator in upper case, and the match is by
  // exact spelling: "fluentOverlay" stands for FluentOverlay.
  static constexpr std::array list = {std::pair{"default", "Default"},
                                      std::pair{"fluentOverlay", "FluentOverlay"}};
};

// Works as HasFields does: EnumNames is only declared for other types, so the test yields false
// for them and does not fail to compile.
template <class E>
concept HasEnumNames = requires { EnumNames<E>::list; };

}  // namespace tolvaro::manifest::detail

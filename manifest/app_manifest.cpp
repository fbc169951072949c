// Copyright Tolvaro. Assembling the application manifest from the compiled-in data.
#include "manifest/app_manifest.h"

#include <algorithm>

#include "manifest/detail/generated.h"
#include "platform/base/semver.h"

namespace tolvaro::manifest {

const AssetTable& embedded_asset_table() {
  return generated::asset_table();
}

// Collects the generated pieces as locals and moves them into the manifest at the end. A local
// that has been moved from must not be read again; later steps go through the manifest instead.
AppManifest build_app_manifest(const AssetTable& assets) {
  const generated::Identity& id = generated::identity();
  ManifestConfig config;
  config.product_name = std::string(id.product_name);
  config.version = std::string(id.version);
  config.identifier = std::string(id.identifier);
  // The window list comes first in the application section: its addresses are parsed here.
  config.app = generated::app_section();
  config.build = generated::build_section();
  config.bundle = generated::bundle_section();
  config.services = generated::service_settings();

  auto provider = std::make_unique<EmbeddedAssets>(assets);
  // The version is held twice: as text in config.version and here in parsed form, which is the one
  // describe() hands on.
  AppIdentity identity{std::string(id.product_name),
                       fixed_value("version", platform::semver::parse(id.version)), id.authors,
                       id.description, id.package_name};

  PermissionCatalogue catalogue = generated::permission_catalogue();
  PermissionTable table =
      build_permission_table(generated::resolved_table(), generated::checks_own_commands());
  // Takes the same id.local_scheme as manifest.local_scheme below. The two must stay equal, or the
  // authority would judge local pages by another scheme than the one in the app description.
  LocalOriginRules rules{std::string(id.local_scheme), generated::front_end_url(), {}};
  auto authority = std::make_unique<PermissionAuthority>(std::move(catalogue), std::move(table),
                                                         std::move(rules));

  AppManifest manifest;
  manifest.config = std::move(config);
  manifest.identity = std::move(identity);
  manifest.page_global = std::string(generated::page_global());
  manifest.default_window_icon = generated::default_window_icon();
  // Read through manifest.config, because the local config has already been moved from.
  manifest.pattern = manifest.config.app.security.isolation_pattern.isolated
                         ? PagePattern::Isolation
                         : PagePattern::Direct;
  manifest.authority = std::move(authority);
  manifest.assets = std::move(provider);
  manifest.page_api_scripts = generated::page_api_scripts();
  manifest.local_scheme = std::string(id.local_scheme);
  return manifest;
}

// Translates one configured window field by field, so a new field in WindowSpec has no effect
// until it gets a line here. spec.create is not carried over; describe() acts on it.
platform::window::WindowOptions window_options(const WindowSpec& spec) {
  using platform::window::WindowUrl;
  platform::window::WindowOptions o;
  o.label = spec.label;
  // External and Custom carry the parsed URL and leave the path empty; LocalPath does the reverse.
  // With no default branch, a further kind would leave o.url as constructed.
  switch (spec.url.kind) {
    case WindowAddress::Kind::External:
      o.url = WindowUrl{WindowUrl::Kind::External, spec.url.url, {}};
      break;
    case WindowAddress::Kind::Custom:
      o.url = WindowUrl{WindowUrl::Kind::Custom, spec.url.url, {}};
      break;
    case WindowAddress::Kind::LocalPath:
      o.url = WindowUrl{WindowUrl::Kind::LocalPath, {}, spec.url.local_path};
      break;
  }
  o.title = spec.title;
  o.width = spec.width;
  o.height = spec.height;
  o.x = spec.x;
  o.y = spec.y;
  o.min_width = spec.min_width;
  o.min_height = spec.min_height;
  o.max_width = spec.max_width;
  o.max_height = spec.max_height;
  o.center = spec.center;
  o.resizable = spec.resizable;
  o.maximizable = spec.maximizable;
  o.minimizable = spec.minimizable;
  o.closable = spec.closable;
  o.decorations = spec.decorations;
  o.visible = spec.visible;
  o.focus = spec.focus;
  o.focusable = spec.focusable;
  o.fullscreen = spec.fullscreen;
  o.maximized = spec.maximized;
  o.always_on_top = spec.always_on_top;
  o.always_on_bottom = spec.always_on_bottom;
  o.skip_taskbar = spec.skip_taskbar;
  o.visible_on_all_workspaces = spec.visible_on_all_workspaces;
  o.transparent = spec.transparent;
  o.user_agent = spec.user_agent;
  // With no theme in the spec, o.theme keeps its initial value.
  if (spec.theme) o.theme = *spec.theme == Theme::Dark ? "dark" : "light";
  o.zoom_hotkeys = spec.zoom_hotkeys_enabled;
  o.devtools = spec.devtools;
  return o;
}

// Uses the manifest up: service settings, assets, authority and local scheme are moved out, the
// rest is copied. A second call on the same manifest would find assets and authority null.
platform::app::AppDescription describe(AppManifest&& manifest) {
  platform::app::AppDescription d;
  d.identifier = manifest.config.identifier;
  d.product_name = manifest.identity.product_name;
  d.version = manifest.identity.version;
  // Page scripts of the services that call the channel themselves (the opener's link-click
  // script) find the page's object by this name.
  d.page_global_name = manifest.page_global;
  for (const auto& spec : manifest.config.app.windows) {
    // A window without create is left out of the description's list; window_options() can still be
    // called for its spec.
    if (spec.create) d.windows.push_back(window_options(spec));
  }
  d.service_settings = std::move(manifest.config.services);
  d.assets = std::move(manifest.assets);
  d.default_window_icon = manifest.default_window_icon;
  // Needs both the flag and the scripts; otherwise this adds no page script, while
  // page_global_name is set either way. The scripts keep their order.
  if (manifest.config.app.page_global_api && manifest.page_api_scripts) {
    for (const auto& script : *manifest.page_api_scripts) d.page_scripts.push_back(script.text);
  }
  d.authority = std::move(manifest.authority);
  d.local_scheme = std::move(manifest.local_scheme);
  d.use_identifier_as_gtk_app_id = manifest.config.app.gtk_app_id_from_identifier;
  d.devtools_by_default = TOLVARO_DEVTOOLS_BY_DEFAULT;
  return d;
}

namespace {

bool same_icon(const std::optional<platform::app::IconImage>& a,
               const std::optional<platform::app::IconImage>& b) {
  // Two absent icons are equal; an absent and a present one are not.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // The sizes are compared before the pixels because this form of std::equal reads a->size
  // elements from b's buffer without knowing its length.
  return a->width == b->width && a->height == b->height && a->size == b->size &&
         std::equal(a->rgba, a->rgba + a->size, b->rgba);
}

bool same_scripts(const std::optional<PageApiScripts>& a, const std::optional<PageApiScripts>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // Order counts. Given both ends, std::equal returns false for lists of different length instead
  // of reading past the shorter one.
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const PageApiScript& x, const PageApiScript& y) {
                      return x.bundle == y.bundle && x.text == y.text;
                    });
}

bool same_assets(const platform::assets::AssetProvider* a,
                 const platform::assets::AssetProvider* b) {
  if (!a || !b) return a == b;
  auto* x = dynamic_cast<const EmbeddedAssets*>(a);
  auto* y = dynamic_cast<const EmbeddedAssets*>(b);
  // Two EmbeddedAssets are equal when they refer to the same table object. Contents are not
  // compared, so identical tables at two addresses count as different; providers of other types
  // equal only themselves.
  return x && y ? &x->table() == &y->table() : a == b;
}

}  // namespace

// A new member of AppManifest has to be added here by hand, otherwise two manifests that differ
// only in it compare equal.
bool operator==(const AppManifest& a, const AppManifest& b) {
  if (a.page_global != b.page_global) return false;
  // Two present authorities are compared by value. If either is missing, the pointers are compared
  // instead, which is true only when both are null, so a null one is not dereferenced.
  bool same_authority =
      a.authority && b.authority ? *a.authority == *b.authority : a.authority == b.authority;
  return a.config == b.config && same_assets(a.assets.get(), b.assets.get()) &&
         same_icon(a.default_window_icon, b.default_window_icon) && a.app_icon == b.app_icon &&
         same_icon(a.tray_image, b.tray_image) && a.identity == b.identity &&
         a.pattern == b.pattern && same_authority &&
         same_scripts(a.page_api_scripts, b.page_api_scripts) && a.local_scheme == b.local_scheme;
}

}  // namespace tolvaro::manifest

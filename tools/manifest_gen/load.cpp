// Copyright Tolvaro. Loading the manifest's data files and checking what they say.
#include <algorithm>
#include <cctype>
#include <set>

#include "manifest/detail/json_read.h"
#include "manifest/permission_table.h"
#include "manifest/readers.h"
#include "platform/base/json.h"
#include "platform/base/semver.h"
#include "platform/deeplink/settings.h"
#include "platform/updater/settings.h"
#include "tools/manifest_gen/inputs.h"

namespace tolvaro::manifest::gen {

namespace fs = std::filesystem;
using detail::read_json;
using nlohmann::json;
using platform::make_error;
using platform::Result;

namespace {

// Puts the file name in front of a failed check's message, so the checks below need not know which
// file they are working on.
Result<void> in_file(const fs::path& file, const platform::Result<void>& status) {
  if (status) return {};
  return make_error(file.string() + ": " + status.message());
}

// Every text of the value with the build settings substituted.
Result<void> substitute_all(json& value, const std::map<std::string, std::string>& tokens) {
  if (value.is_string()) {
    auto text = substitute(value.get_ref<const std::string&>(), tokens);
    if (!text) return text.error();
    value = std::move(text).value();
  } else if (value.is_array() || value.is_object()) {
    // Iterating over an object yields its values, so keys are left alone and a token in a key is
    // not replaced. An error stops the walk with the earlier texts already changed.
    for (auto& item : value) {
      if (auto s = substitute_all(item, tokens); !s) return s;
    }
  }
  return {};
}

Result<json> load_json(Inputs& inputs, const fs::path& path) {
  // The path is recorded before the read, as the build depends on this file whatever it contains.
  inputs.read_files.push_back(path);
  auto text = read_file(path);
  if (!text) return text.error();
  auto value = platform::json::parse(*text);
  if (!value) return make_error(path.string() + ": malformed JSON: " + value.message());
  // Substitution comes after parsing, so a quote or backslash in a setting stays part of its text
  // and cannot change the structure of the JSON.
  if (auto s = substitute_all(value.value(), inputs.tokens); !s) {
    return make_error(path.string() + ": " + s.message());
  }
  return value;
}

// Accepts lower case only: a letter first, then letters, digits, plus, minus or dot. So "my-app"
// passes, while "My-app" and "1app" fail. The casts are needed because the character functions are
// undefined for negative values.
bool is_scheme(const std::string& s) {
  return !s.empty() && std::islower(static_cast<unsigned char>(s[0])) &&
         std::all_of(s.begin(), s.end(), [](char c) {
           return std::islower(static_cast<unsigned char>(c)) ||
                  std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
         });
}

// load_page_scripts pastes this name straight into script text, so it is limited to ASCII letters,
// digits, underscore and dollar, with no digit in front.
bool is_js_identifier(const std::string& s) {
  auto start = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  return !s.empty() && start(s[0]) && std::all_of(s.begin(), s.end(), [&](char c) {
    return start(c) || std::isdigit(static_cast<unsigned char>(c));
  });
}

// Walks the keys that are present and hands each to the reader for its field. An unknown key is an
// error, so a typing mistake does not pass unnoticed. An absent key leaves its field at the
// default; check_identity then catches an empty product name, local scheme or page global.
Result<void> read_top_level(Inputs& in, const json& app) {
  if (!app.is_object()) return make_error("expected a map at the top level");
  for (const auto& [key, value] : app.items()) {
    Result<void> s;
    if (key == "productName")
      s = read_json(value, in.product_name, key);
    else if (key == "version")
      s = read_json(value, in.version, key);
    else if (key == "identifier")
      s = read_json(value, in.identifier, key);
    else if (key == "authors")
      s = read_json(value, in.authors, key);
    else if (key == "description")
      s = read_json(value, in.description, key);
    else if (key == "packageName")
      s = read_json(value, in.package_name, key);
    else if (key == "localScheme")
      s = read_json(value, in.local_scheme, key);
    else if (key == "pageGlobal")
      s = read_json(value, in.page_global, key);
    else if (key == "pageScripts")
      s = read_json(value, in.page_scripts, key);
    else if (key == "app")
      s = read_json(value, in.app, key);
    else if (key == "build")
      s = read_json(value, in.build, key);
    else if (key == "bundle")
      s = read_json(value, in.bundle, key);
    else if (key == "services")
      s = read_json(value, in.services, key);
    else
      return make_error(key + ": unknown key");
    // One test serves all branches above, so reading stops at the first bad value.
    if (!s) return s;
  }
  return {};
}

Result<void> check_identity(const Inputs& in, const BuildOptions& options) {
  if (in.product_name.empty()) return make_error("productName: must be set");
  auto version = platform::semver::parse(in.version);
  if (!version) return make_error("version \"" + in.version + "\": " + version.message());
  // An empty project version switches this comparison off. Otherwise the parsed version's own text
  // must equal the option exactly.
  if (!options.project_version.empty() && version->to_string() != options.project_version) {
    return make_error("version \"" + in.version + "\" differs from the project version " +
                      options.project_version);
  }
  // Special schemes such as http and https have parsing rules of their own, so the local scheme
  // must not be one of them.
  if (!is_scheme(in.local_scheme) || platform::url::is_special_scheme(in.local_scheme)) {
    return make_error("localScheme must be a non-special URL scheme");
  }
  if (!is_js_identifier(in.page_global)) {
    return make_error("pageGlobal \"" + in.page_global + "\" is not a script identifier");
  }
  return {};
}

Result<void> check_windows(const AppSection& app) {
  std::set<std::string> labels;
  for (const auto& window : app.windows) {
    // insert reports false for a label already in the set, so one condition covers both empty and
    // repeated labels.
    if (window.label.empty() || !labels.insert(window.label).second) {
      return make_error("window labels must be non-empty and distinct (\"" + window.label + "\")");
    }
    if (window.url.kind != WindowAddress::Kind::LocalPath) {
      // The program parses the serialised address again; it must come out the same.
      auto again = platform::url::parse(window.url.url.serialize());
      if (!again || !(again.value() == window.url.url)) {
        return make_error("window `" + window.label + "`: its address does not survive reparsing");
      }
    }
  }
  return {};
}

// The parsed settings are dropped, as the call serves only to reject bad values during generation.
// Services under other keys pass through unexamined.
Result<void> check_services(const ServiceSettings& services) {
  for (const auto& [key, value] : services) {
    if (key == "deep-link") {
      auto settings = platform::deeplink::read_settings(value);
      if (!settings) return make_error("services.deep-link: " + settings.message());
      // The settings reader's success is not enough here: its schemes must also meet this file's
      // own lower-case rule.
      for (const auto& scheme : settings->schemes()) {
        if (!is_scheme(scheme)) {
          return make_error("services.deep-link: \"" + scheme + "\" is not a URL scheme");
        }
      }
    } else if (key == "updater") {
      auto settings = platform::updater::read_settings(value);
      if (!settings) return make_error("services.updater: " + settings.message());
    }
  }
  return {};
}

// Takes the inputs by mutable reference because it also sets front_end_url, on which
// embed_front_end relies to skip embedding.
Result<void> check_paths(Inputs& in) {
  if (in.build.front_end_dir) {
    auto url = platform::url::parse(*in.build.front_end_dir);
    // The setting can hold an address or a directory. Only http and https count as an address;
    // text that parses with another scheme is still looked up as a directory below manifest_dir.
    if (url && (url->scheme == "http" || url->scheme == "https")) {
      in.front_end_url = std::move(url).value();
    } else if (!fs::is_directory(in.manifest_dir / *in.build.front_end_dir)) {
      return make_error("build.frontEndDir \"" + *in.build.front_end_dir + "\" is no directory");
    }
  }
  for (const auto& icon : in.bundle.bundle_icons) {
    // Icons are resolved from the repository root, unlike the front-end directory, which is
    // relative to the manifest directory.
    if (!fs::is_regular_file(in.source_dir / icon)) {
      return make_error("bundle.icons: \"" + icon + "\" does not exist");
    }
  }
  return {};
}

// Reads every capability file first, then arranges the results in the order the security section
// names them. Files and references must match one to one.
Result<std::vector<CapabilitySpec>> load_capabilities(Inputs& in) {
  std::map<std::string, CapabilitySpec> files;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(in.manifest_dir / "capabilities")) {
    if (entry.path().extension() == ".json") paths.push_back(entry.path());
  }
  // Sorting fixes the order of the recorded dependencies and decides which file's error is
  // reported first, as directory order is unspecified.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto value = load_json(in, path);
    if (!value) return value.error();
    auto capability = read_capability(*value);
    if (!capability) return make_error(path.string() + ": " + capability.message());
    // Since file names in one directory differ, this rule also makes the identifiers distinct, so
    // the emplace below cannot meet a key that is already there.
    if (capability->identifier != path.stem().string()) {
      return make_error(path.string() + ": the identifier must equal the file name");
    }
    files.emplace(capability->identifier, std::move(capability).value());
  }
  std::vector<CapabilitySpec> ordered;
  for (const auto& entry : in.app.security.capability_refs) {
    // An entry is either a whole capability written in place, which is copied as it is, or the
    // name of a file.
    if (const auto* inline_capability = std::get_if<CapabilitySpec>(&entry)) {
      ordered.push_back(*inline_capability);
      continue;
    }
    auto it = files.find(std::get<std::string>(entry));
    if (it == files.end()) {
      return make_error("app.security.capabilities: no capability file for \"" +
                        std::get<std::string>(entry) + "\"");
    }
    ordered.push_back(std::move(it->second));
    // Removing the used entry does two jobs. A second reference to the same name finds nothing and
    // fails, and whatever remains after the loop was not referenced. With files a and b and a
    // reference to a alone, b is left over and reported.
    files.erase(it);
  }
  if (!files.empty()) {
    return make_error("capability \"" + files.begin()->first +
                      "\" is not referenced by app.security.capabilities");
  }
  return ordered;
}

// Every pattern the program will compile at start-up must compile now.
Result<void> check_patterns(const ResolvedTable& resolved) {
  for (const auto& context : resolved.contexts) {
    for (const auto& text : context.remote_urls) {
      if (auto p = RemotePattern::compile(text); !p) {
        return make_error("remote URL pattern \"" + text + "\" does not compile: " + p.message());
      }
    }
    // Window and webview labels follow the same pattern syntax, so one loop goes over both lists.
    // The compiled patterns are discarded, and just their success counts.
    for (const auto* labels : {&context.windows, &context.webviews}) {
      for (const auto& text : *labels) {
        if (auto p = LabelPattern::compile(text); !p) {
          return make_error("label pattern \"" + text + "\" does not compile: " + p.message());
        }
      }
    }
  }
  return {};
}

}  // namespace

// The caller must have set source_dir and manifest_dir, which are read here but not filled in. The
// steps depend on one another: tokens before any data file, app.json before the capabilities it
// refers to, and the catalogue before resolving. On an error the inputs stay partly filled.
Result<void> load_inputs(Inputs& in, const BuildOptions& options) {
  auto tokens = make_tokens(options);
  if (!tokens) return tokens.error();
  in.tokens = std::move(tokens).value();
  // make_tokens has no access to the inputs, so the key file it read is added to the dependencies
  // here.
  in.read_files.push_back(options.pubkey_file);

  fs::path app_file = in.manifest_dir / "app.json";
  auto app = load_json(in, app_file);
  if (!app) return app.error();
  // This fills the fields that the four checks after it read, so it has to come first.
  if (auto s = in_file(app_file, read_top_level(in, *app)); !s) return s;
  if (auto s = in_file(app_file, check_identity(in, options)); !s) return s;
  if (auto s = in_file(app_file, check_windows(in.app)); !s) return s;
  if (auto s = in_file(app_file, check_services(in.services)); !s) return s;
  if (auto s = in_file(app_file, check_paths(in)); !s) return s;

  fs::path catalogue_file = in.manifest_dir / "permissions.json";
  auto catalogue_json = load_json(in, catalogue_file);
  if (!catalogue_json) return catalogue_json.error();
  auto catalogue = read_catalogue(*catalogue_json);
  if (!catalogue) return make_error(catalogue_file.string() + ": " + catalogue.message());
  in.catalogue = std::move(catalogue).value();
  // References inside the catalogue are checked before the catalogue is used to resolve anything,
  // so such an error is reported against its own file.
  if (auto s = in_file(catalogue_file, check_catalogue_references(in.catalogue)); !s) return s;

  // Needs in.app to be loaded, because the order and the set of capabilities come from its
  // security section. Errors already name their file or setting, so they are passed on unchanged.
  auto capabilities = load_capabilities(in);
  if (!capabilities) return capabilities.error();
  in.capabilities = std::move(capabilities).value();
  auto resolved = resolve_capabilities(in.catalogue, in.capabilities);
  if (!resolved) return make_error("resolving the capabilities: " + resolved.message());
  in.resolved = std::move(resolved).value();
  // Runs last because the patterns to compile are those in the resolved table, not those in the
  // raw files.
  return check_patterns(in.resolved);
}

}  // namespace tolvaro::manifest::gen

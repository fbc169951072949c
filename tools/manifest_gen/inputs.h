// Copyright Tolvaro. The manifest generator's inputs: data files, build options, validation.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/catalogue.h"
#include "manifest/config.h"
#include "manifest/resolver.h"
#include "platform/base/result.h"

namespace tolvaro::manifest::gen {

// The values a build substitutes into the data files (the CMake cache options).
struct BuildOptions {
  std::string hosted_app_url;
  std::string update_manifest_url;
  std::filesystem::path pubkey_file;
  std::string identifier;
  std::string project_version;
};

struct Inputs {
  std::filesystem::path source_dir;           // the repository
  std::filesystem::path manifest_dir;         // source_dir / "manifest"
  std::filesystem::path page_dir;             // the page bundles' sources
  std::map<std::string, std::string> tokens;  // "@TOLVARO_...@" -> value

  // From the data files, after substitution and validation.
  std::string product_name, version, identifier, authors, description, package_name;
  std::string local_scheme, page_global;
  std::vector<std::string> page_scripts;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  ServiceSettings services;
  PermissionCatalogue catalogue;
  std::vector<CapabilitySpec> capabilities;  // in the security section's order
  ResolvedTable resolved;
  std::optional<platform::url::Url> front_end_url;
  std::vector<std::filesystem::path> read_files;  // every file read, for the build's dependencies
};

// Reads the options into the substitution tokens; checks the hosted address, the identifier and
// the update key.
platform::Result<std::map<std::string, std::string>> make_tokens(const BuildOptions& options);

// Reads, substitutes and validates every data file, then resolves the capabilities.
platform::Result<void> load_inputs(Inputs& inputs, const BuildOptions& options);

// Reads a whole file; the error names it.
platform::Result<std::string> read_file(const std::filesystem::path& path);

// Replaces every token in the text; fails on a "@TOLVARO_" that is not a known token.
platform::Result<std::string> substitute(std::string_view text,
                                         const std::map<std::string, std::string>& tokens);

// Standard base64 (with padding), both ways.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tolvaro::manifest::gen

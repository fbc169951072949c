// Copyright Tolvaro. Writing the generated C++ sources of the manifest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "tools/manifest_gen/embed.h"
#include "tools/manifest_gen/inputs.h"

namespace tolvaro::manifest::gen {

// Identity, sections, service settings, catalogue and resolved grants.
platform::Result<void> write_manifest_data(const Inputs& inputs, const std::filesystem::path& path);
// Assets, the window icon and the page scripts.
platform::Result<void> write_embedded_data(const std::vector<EmbeddedFile>& files,
                                           const DecodedIcon& icon,
                                           const std::vector<PageScript>& scripts,
                                           const std::filesystem::path& path);
}  // namespace tolvaro::manifest::gen

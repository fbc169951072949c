// Copyright Tolvaro. The manifest generator: turns the manifest's data files into C++ tables.
//
// Run by the build. Every check that would otherwise surprise the program at start-up happens
// here, and a failed check fails the build with a message that names the file and the value.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/manifest_gen/embed.h"
#include "tools/manifest_gen/inputs.h"
#include "tools/manifest_gen/write.h"

namespace gen = tolvaro::manifest::gen;
namespace fs = std::filesystem;

namespace {

// Source and output directories are mandatory. An empty page_dir means the flag was not given, and
// main then picks the default.
struct Args {
  gen::BuildOptions options;
  fs::path source_dir, page_dir, out_dir;
};

// Reads strict flag and value pairs, so a value is taken as it stands even if it starts with
// dashes. A repeated flag keeps its last value, and an unknown one stops parsing and leads to the
// usage message.
bool parse_args(int argc, char** argv, Args& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--source-dir") args.source_dir = value;
    else if (name == "--page-dir") args.page_dir = value;
    else if (name == "--out-dir") args.out_dir = value;
    else if (name == "--hosted-app-url") args.options.hosted_app_url = value;
    else if (name == "--update-manifest-url") args.options.update_manifest_url = value;
    else if (name == "--pubkey-file") args.options.pubkey_file = value;
    else if (name == "--identifier") args.options.identifier = value;
    else if (name == "--project-version") args.options.project_version = value;
    else return false;
  }
  // The loop skips a trailing flag that has no value, so the parity test catches it: two full
  // pairs give argc 5, while a fifth lone argument gives 6 and is rejected.
  return argc % 2 == 1 && !args.source_dir.empty() && !args.out_dir.empty();
}

// Returns the exit status, so main can report and stop in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "manifest: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) {
    return fail("usage: tolvaro_manifest_gen --source-dir DIR --out-dir DIR [--page-dir DIR] "
                "[--hosted-app-url URL] [--update-manifest-url URL] [--pubkey-file FILE] "
                "[--identifier ID] [--project-version V]");
  }
  gen::Inputs inputs;
  inputs.source_dir = args.source_dir;
  inputs.manifest_dir = args.source_dir / "manifest";
  inputs.page_dir = args.page_dir.empty() ? args.source_dir / "platform" / "page" : args.page_dir;
  // The directories are set before this call, and inputs.bundle is read only after it succeeds.
  if (auto s = gen::load_inputs(inputs, args.options); !s) return fail(s.message());

  auto files = gen::embed_front_end(inputs);
  if (!files) return fail(files.message());
  // Must come before front(), which is undefined on an empty list.
  if (inputs.bundle.bundle_icons.empty()) return fail("bundle.icons: the list is empty");
  auto icon = gen::decode_png(inputs.source_dir / inputs.bundle.bundle_icons.front());
  if (!icon) return fail(icon.message());
  // Only the first listed icon is decoded and measured here, so the order of bundle.icons matters.
  if (icon->width != 32 || icon->height != 32) {
    return fail(inputs.bundle.bundle_icons.front() + ": the default window icon must be 32 x 32");
  }
  auto scripts = gen::load_page_scripts(inputs);
  if (!scripts) return fail(scripts.message());

  // Nothing is created until the loads and checks above have passed. An existing directory is not
  // an error.
  fs::create_directories(args.out_dir);
  if (auto s = gen::write_manifest_data(inputs, args.out_dir / "manifest_data.cpp"); !s) {
    return fail(s.message());
  }
  if (auto s = gen::write_embedded_data(*files, *icon, *scripts,
                                        args.out_dir / "embedded_data.cpp");
      !s) {
    return fail(s.message());
  }
  return 0;
}

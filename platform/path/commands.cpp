// Copyright Tolvaro. The page commands of path arithmetic and the base directories.
#include "platform/path/commands.h"

#include <array>
#include <functional>

#include "platform/app/description.h"
#include "platform/path/posix.h"
#include "platform/resources/readers.h"

namespace platform::path {
namespace {

using resources::answer;

// Answers the page's path commands by looking the command name up in a fixed table and running the
// handler paired with it. Each handler reads its arguments first and returns a reader's error as
// its own result, so the text operations run only on arguments that could be read. Handlers do not
// reply themselves: handle_command hands their result to answer, which resolves or rejects the
// call. Only resolve_directory uses the environment; the others work on the text alone.
Result<nlohmann::json> on_path(const ipc::Call& call,
                               const std::function<nlohmann::json(const std::string&)>& op) {
  auto path = args::read_string(call.command, "path", call.payload);
  if (!path) return path.error();
  return op(*path);
}

// Takes a plain function pointer, so join and resolve can be passed as they are. An empty array is
// valid input: join turns it into "." and resolve into "/".
Result<nlohmann::json> on_list(const ipc::Call& call,
                               std::string (*op)(const std::vector<std::string>&)) {
  auto paths = resources::read_string_list(call, "paths");
  if (!paths) return paths.error();
  return nlohmann::json(op(*paths));
}

Result<nlohmann::json> on_basename(const ipc::Call& call) {
  auto path = args::read_string(call.command, "path", call.payload);
  if (!path) return path.error();
  auto ext = resources::read_optional_string(call, "ext");
  if (!ext) return ext.error();
  return nlohmann::json(basename(*path, ext->value_or("")));
}

Result<nlohmann::json> on_resolve_directory(const ipc::Call& call, const Environment& env) {
  auto directory = args::read_string(call.command, "directory", call.payload);
  if (!directory) return directory.error();
  auto sub = resources::read_optional_string(call, "path");
  if (!sub) return sub.error();
  auto base = base_dir(*directory, call.app.description().identifier, env);
  if (!base) return base.error();
  if (!*sub || (*sub)->empty()) return nlohmann::json(*base);
  // Because this is join and not resolve, an absolute `path` does not replace the base: "/home/u"
  // with "/x" gives "/home/u/x".
  return nlohmann::json(join({*base, **sub}));
}

using Handler = Result<nlohmann::json> (*)(const ipc::Call&, const Environment&);

const std::array<std::pair<std::string_view, Handler>, 8>& routes() {
  // The array size must match the rows: too many fail to compile, while too few leave an empty
  // name with a null handler, which an empty command name would match.
  static const std::array<std::pair<std::string_view, Handler>, 8> table = {{
      {"basename", [](const ipc::Call& c, const Environment&) { return on_basename(c); }},
      {"dirname",
       [](const ipc::Call& c, const Environment&) {
         return on_path(c, [](const std::string& p) { return nlohmann::json(dirname(p)); });
       }},
      {"extname",
       [](const ipc::Call& c, const Environment&) {
         return on_path(c, [](const std::string& p) { return nlohmann::json(extname(p)); });
       }},
      {"is_absolute",
       [](const ipc::Call& c, const Environment&) {
         return on_path(c, [](const std::string& p) { return nlohmann::json(is_absolute(p)); });
       }},
      {"normalize",
       [](const ipc::Call& c, const Environment&) {
         return on_path(c, [](const std::string& p) { return nlohmann::json(normalize(p)); });
       }},
      {"join", [](const ipc::Call& c, const Environment&) { return on_list(c, join); }},
      {"resolve", [](const ipc::Call& c, const Environment&) { return on_list(c, resolve); }},
      {"resolve_directory", on_resolve_directory},
  }};
  return table;
}

}  // namespace

bool handle_command(ipc::Call& call, const Environment& env) {
  for (const auto& [name, handler] : routes()) {
    if (name == call.command) {
      answer(call, handler(call, env));
      // True says that the command was known, even when its handler failed and the call was
      // rejected.
      return true;
    }
  }
  return false;
}

}  // namespace platform::path

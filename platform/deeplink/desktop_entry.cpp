// Copyright Tolvaro. The deep-link handler's desktop entry and the tools that register it.
#include "platform/deeplink/desktop_entry.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/base/gobject_ptr.h"
#include "platform/base/syserror.h"

namespace platform::deeplink {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

// The escapes of a string value, which a reader undoes before anything else.
Result<std::string> escape_value(std::string_view text) {
  // Each backslash is doubled here, including those that quote_exec_argument() has just added, so
  // this must run once and last.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 text
        // would be negative and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          return make_error("a desktop entry value cannot hold the control character " +
                            std::to_string(static_cast<int>(c)));
        }
        out += c;
    }
  }
  return out;
}

// A letter, then letters, digits, "+", "-" or ".". This keeps ";" and line breaks out of the
// MimeType list that desktop_entry_text() builds.
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string trimmed(std::string text) {
  while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
  return text;
}

// Runs argv (searched on PATH, no shell) and waits for it.
Result<void> run_tool(std::vector<std::string> argv) {
  // These pointers lead into the strings of argv, which the function holds by value, so they stay
  // valid until the tool has ended. The null pointer closes the list as the spawn call expects.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool started = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                    nullptr, &out, &err, &status, &error);
  // Both captured outputs are owned from here on, so every return below frees them.
  GFreePtr<gchar> out_owned(out), err_owned(err);
  if (!started) {
    GErrorPtr owned(error);
    return make_error("failed to run " + argv[0] + ": " + owned->message);
  }
  // A nonzero exit status or death by a signal counts as failure and fills error, which is still
  // null at this point.
  if (g_spawn_check_wait_status(status, &error)) return {};
  GErrorPtr owned(error);
  std::string message = argv[0] + " failed: " + owned->message;
  // What the tool wrote to its error output is appended, without its trailing line break, because
  // the status alone rarely explains the failure.
  if (std::string said = trimmed(err ? err : ""); !said.empty()) message += ": " + said;
  return make_error(std::move(message));
}

// An absolute directory from `variable`, else `fallback` under the home directory.
std::string xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  const std::string base = home != nullptr && home[0] == '/' ? home : g_get_home_dir();
  return base + "/" + fallback;
}

// The values of `key` in `group` of the key file at `path`; empty when any of it is missing.
std::vector<std::string> key_file_values(const std::string& path, const char* group,
                                         const std::string& key) {
  std::unique_ptr<GKeyFile, CDeleter<g_key_file_free>> file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  gsize count = 0;
  std::unique_ptr<gchar*, CDeleter<g_strfreev>> values(
      g_key_file_get_string_list(file.get(), group, key.c_str(), &count, nullptr));
  if (!values) return {};
  return std::vector<std::string>(values.get(), values.get() + count);
}

bool file_holds(const std::string& path, std::string_view text) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return false;
  GFreePtr<gchar> owned(contents);
  return std::string_view(contents, length) == text;
}

// Whether the desktop's tools would change nothing for the scheme: the database of the
// applications folder lists the entry for it (what update-desktop-database writes), and the
// user's default for it is the entry (what `xdg-mime default` writes).
bool scheme_registered(const Registration& r, const std::string& dir, const std::string& scheme) {
  const std::string type = "x-scheme-handler/" + scheme;
  const auto listed = key_file_values(dir + "/mimeinfo.cache", "MIME Cache", type);
  if (std::find(listed.begin(), listed.end(), r.entry_name) == listed.end()) return false;
  const auto defaults = key_file_values(xdg_dir("XDG_CONFIG_HOME", ".config") + "/mimeapps.list",
                                        "Default Applications", type);
  return !defaults.empty() && defaults.front() == r.entry_name;
}

}  // namespace

Result<std::string> entry_name_for(std::string_view identifier) {
  if (identifier.empty()) return make_error("the application identifier is empty");
  // With "/" refused, the name cannot lead out of the applications directory. "com.example.app"
  // gives "com.example.app-handler.desktop".
  for (char c : identifier) {
    if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_') {
      return make_error("the application identifier `" + std::string(identifier) +
                        "` cannot name a desktop entry");
    }
  }
  return std::string(identifier) + "-handler.desktop";
}

Result<std::string> quote_exec_argument(std::string_view argument) {
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) {
    return make_error("the path `" + std::string(argument) + "` is not valid UTF-8");
  }
  std::string arg;
  // A single "%" would start a field code such as %u in an Exec line.
  for (char c : argument) arg += c == '%' ? std::string("%%") : std::string(1, c);
  // An empty argument goes on to be quoted, since only "" can stand for it.
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string::npos) return escape_value(arg);
  std::string quoted = "\"";
  for (char c : arg) {
    // For a path holding a\b this gives "a\\b" in quotes, and escape_value() then doubles again to
    // four backslashes. A reader undoes the two layers in the reverse order.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

Result<std::string> desktop_entry_text(const Registration& r) {
  if (r.schemes.empty()) return make_error("no URL scheme to register");
  Result<std::string> name = escape_value(r.display_name);
  if (!name) return name.error();
  Result<std::string> exec = quote_exec_argument(r.program);
  if (!exec) return exec.error();
  std::string mime;
  for (const std::string& scheme : r.schemes) {
    if (!valid_scheme(scheme)) return make_error("invalid URL scheme `" + scheme + "`");
    // Every item ends in ";", the last one too: schemes foo and bar give
    // "x-scheme-handler/foo;x-scheme-handler/bar;".
    mime += "x-scheme-handler/" + scheme + ";";
  }
  return "[Desktop Entry]\nType=Application\nName=" + *name + "\nExec=" + *exec +
         " %u\nNoDisplay=true\nMimeType=" + mime + "\n";
}

std::string applications_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share") + "/applications";
}

Result<std::string> program_path() {
  if (const char* image = std::getenv("APPIMAGE"); image != nullptr && image[0] != '\0') {
    return std::string(image);
  }
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return make_error("cannot find the program's path: " + os_error_text(errno));
  // readlink cuts a long target without an error and adds no terminator, so a completely filled
  // buffer may hold only part of the path. The longest path accepted is 4095 bytes.
  if (static_cast<size_t>(n) == path.size()) return make_error("the program's path is too long");
  path.resize(static_cast<size_t>(n));
  return path;
}

bool is_registered(const Registration& r) {
  Result<std::string> text = desktop_entry_text(r);
  if (!text) return false;
  const std::string dir = applications_dir();
  if (!file_holds(dir + "/" + r.entry_name, *text)) return false;
  return std::all_of(r.schemes.begin(), r.schemes.end(),
                     [&](const std::string& scheme) { return scheme_registered(r, dir, scheme); });
}

Result<void> register_schemes(const Registration& r) {
  Result<std::string> text = desktop_entry_text(r);
  if (!text) return text.error();
  // The usual start finds everything in place: the tools (a shell script that starts several
  // more processes) then run only when they would change something.
  if (is_registered(r)) return {};
  const std::string dir = applications_dir();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return make_error("cannot create the directory " + dir + ": " + os_error_text(errno));
  }
  const std::string path = dir + "/" + r.entry_name;
  GError* error = nullptr;
  if (!file_holds(path, *text) &&
      !g_file_set_contents_full(path.c_str(), text->data(), static_cast<gssize>(text->size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    GErrorPtr owned(error);
    return make_error("cannot write the desktop entry: " + std::string(owned->message));
  }
  Result<void> first = run_tool({"update-desktop-database", dir});
  for (const std::string& scheme : r.schemes) {
    Result<void> done =
        run_tool({"xdg-mime", "default", r.entry_name, "x-scheme-handler/" + scheme});
    if (first.ok() && !done.ok()) first = done;
  }
  return first;
}

}  // namespace platform::deeplink

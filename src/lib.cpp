// Copyright Tolvaro. Start-up and service wiring, command dispatch, the setup step and the
// handlers that bring the main window forward.
#include "src/lib.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "manifest/app_manifest.h"
#include "platform/autostart/service.h"
#include "platform/base/json.h"
#include "platform/base/syserror.h"
#include "platform/deeplink/service.h"
#include "platform/loop/process.h"
#include "platform/loop/tasks.h"
#include "platform/notification/service.h"
#include "platform/opener/service.h"
#include "platform/process/process.h"
#include "platform/runtime/builder.h"
#include "platform/shortcuts/service.h"
#include "platform/single_instance/single_instance.h"
#include "platform/updater/service.h"
#include "src/bridge.h"
#include "src/menu.h"
#include "src/shell_config.h"
#include "src/tray.h"
#include "src/windows.h"

namespace tolvaro {
namespace {

using platform::Result;
using platform::shortcuts::Chord;
using platform::shortcuts::Modifier;
using platform::shortcuts::Modifiers;

// ---- The manifest thread -------------------------------------------------------------------

constexpr size_t kManifestStackSize = size_t{8} << 20;  // 8 MiB, whatever the main stack is

// Shared between the starting thread and the manifest thread without a lock: the worker alone
// touches it until pthread_join returns, and the starter reads it only afterwards. An empty
// `result` is the one sign of failure.
struct ManifestJob {
  std::function<manifest::AppManifest()> body;
  std::optional<manifest::AppManifest> result;
};

// The thread's body: assembles the manifest or reports why it cannot, as the thread's own
// fatal report on standard error. Nothing may unwind out of a thread's start routine, so every
// exception ends here.
void* build_manifest_thread(void* data) noexcept {
  // Linux limits a thread name to 15 characters plus the terminator. This one has exactly 15; the
  // longer `manifest_creation` used in the reports would be refused.
  pthread_setname_np(pthread_self(), "manifest_create");
  auto* job = static_cast<ManifestJob*>(data);
  try {
    // Filled only when the body returns normally. If it throws, `result` stays empty and
    // build_manifest_on_thread ends the process.
    job->result.emplace(job->body());
  } catch (const manifest::ManifestPanic& panic) {
    std::fprintf(stderr, "thread 'manifest_creation' panicked at %s:%u:%u:\n%s\n",
                 panic.where().file_name(), unsigned(panic.where().line()),
                 unsigned(panic.where().column()), panic.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thread 'manifest_creation' panicked:\n%s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "thread 'manifest_creation' panicked:\nan exception of unknown type\n");
  }
  return nullptr;
}

// ---- Hotkeys ---------------------------------------------------------------------------------

struct Hotkey {
  std::string_view code;
  std::string_view payload;
};
// setup_app registers the codes and hotkey_payload looks them up again, so a row added here serves
// both. The array's count has to grow with it.
constexpr std::array<Hotkey, 3> kHotkeys = {{
    {"KeyK", "keypad"},
    {"KeyN", "new-chat"},
    {"KeyM", "toggle-mute"},
}};

Chord control_shift(std::string_view code) {
  return Chord{Modifiers{Modifier::Control, Modifier::Shift}, std::string(code)};
}

// ---- The nine commands -------------------------------------------------------------------------

enum class Command {
  QuitApp,
  OpenExternal,
  SetAutostart,
  GetAutostart,
  SetUnreadBadge,
  OpenMiniKeypad,
  ShowNotification,
  CloseMiniKeypad,
  CheckForUpdates,
};

// The match is exact and case-sensitive: "quit_app" gives QuitApp, while "Quit_App" gives nullopt,
// which dispatch_command turns into false.
std::optional<Command> find_command(std::string_view name) {
  // Keep the count equal to the rows. A spare slot would be value-initialised to an empty name
  // paired with the first enumerator, QuitApp, so a call with an empty name would quit the
  // program.
  static constexpr std::array<std::pair<std::string_view, Command>, 9> kTable = {{
      {"quit_app", Command::QuitApp},
      {"open_external", Command::OpenExternal},
      {"set_autostart", Command::SetAutostart},
      {"get_autostart", Command::GetAutostart},
      {"set_unread_badge", Command::SetUnreadBadge},
      {"open_mini_keypad", Command::OpenMiniKeypad},
      {"show_notification", Command::ShowNotification},
      {"close_mini_keypad", Command::CloseMiniKeypad},
      {"check_for_updates", Command::CheckForUpdates},
  }};
  for (const auto& [text, command] : kTable) {
    if (text == name) return command;
  }
  return std::nullopt;
}

// Moves the call into a task of the command's body; the task answers it.
void spawn_command(void (*body)(platform::ipc::Call), platform::ipc::Call& call) {
  // From here on the caller's `call` is moved from, so nothing after spawn_command may read it or
  // reply through it.
  auto owned = std::make_shared<platform::ipc::Call>(std::move(call));
  // The body takes the call out of the shared holder, so the task can run only once.
  platform::loop::spawn([body, owned] { body(std::move(*owned)); });
}

void answer(platform::ipc::Call& call, const Result<void>& done) {
  if (done) {
    call.reply.resolve(nullptr);
  } else {
    call.reply.reject(done.message());
  }
}

// Runs the command to its end on the calling thread and replies before returning. An argument that
// cannot be read rejects the call before anything is changed.
void run_sync_command(Command command, platform::ipc::Call& call) {
  ShellHandle& app = call.app;
  switch (command) {
    case Command::QuitApp:
      // The reply comes after the exit request, so it is sent only if exit returns here.
      app.exit(0);
      return call.reply.resolve(nullptr);
    case Command::SetAutostart: {
      auto enabled = platform::args::read_bool(call.command, "enabled", call.payload);
      if (!enabled) return call.reply.reject(enabled.message());
      return answer(call, set_autostart(app, *enabled));
    }
    case Command::GetAutostart: {
      auto enabled = get_autostart(app);
      if (!enabled) return call.reply.reject(enabled.message());
      return call.reply.resolve(*enabled);
    }
    case Command::SetUnreadBadge: {
      // Zero is a valid count: set_unread_badge passes it on as nullopt, which clears the badge,
      // while 5 is passed on as 5.
      auto count = platform::args::read_u32(call.command, "count", call.payload);
      if (!count) return call.reply.reject(count.message());
      return answer(call, set_unread_badge(app, *count));
    }
    case Command::OpenMiniKeypad:
      return answer(call, open_mini_keypad(app));
    case Command::CloseMiniKeypad:
      close_mini_keypad(app);
      return call.reply.resolve(nullptr);
    // dispatch_command sends every command it does not name itself to this function. A new
    // synchronous command therefore needs its own case above, or it ends here with no reply to the
    // page.
    default:
      return;  // the asynchronous commands never come here
  }
}

}  // namespace

// ---- Start-up ----------------------------------------------------------------------------------

void run() {
  // The shortcut service starts with an empty chord list because setup_app registers the chords
  // one by one, where a chord that fails can be reported without stopping the others.
  auto builder = platform::runtime::AppBuilder()
                     .service(std::make_shared<platform::single_instance::SingleInstance>(
                         handle_second_instance))
                     .service(std::make_shared<platform::deeplink::DeepLinkService>())
                     .service(std::make_shared<platform::notification::NotificationService>())
                     .service(std::make_shared<platform::autostart::AutostartService>())
                     .service(std::make_shared<platform::opener::OpenerService>(
                         platform::opener::OpenerOptions{.open_js_links_on_click = true}))
                     .service(std::make_shared<platform::updater::UpdaterService>())
                     .service(std::make_shared<platform::process::ProcessControl>())
                     .service(std::make_shared<platform::shortcuts::GlobalShortcutService>(
                         std::vector<Chord>{}, handle_hotkey))
                     .menu(build_menu)
                     .on_menu_event(handle_menu_event)
                     .command_handler(dispatch_command)
                     .setup(setup_app);
  // Needs no check: build_manifest_on_thread either returns a complete manifest or ends the
  // process.
  manifest::AppManifest manifest = build_manifest_on_thread(
      [] { return manifest::build_app_manifest(manifest::embedded_asset_table()); });
  platform::app::AppDescription description = manifest::describe(std::move(manifest));
  description.bundle_type = TOLVARO_CONFIG_BUNDLE_TYPE;
  auto app = std::move(builder).build(std::move(description));
  // Nothing below tests `app` again, so this relies on fatal not returning.
  if (!app) platform::loop::fatal(std::string(kBuildFailureMessage) + ": " + app.message());
  platform::runtime::run(std::move(app).value());
}

// Runs `body` on a thread of its own and waits for it, so to the caller it is an ordinary blocking
// call whose stack size does not depend on the calling thread.
manifest::AppManifest build_manifest_on_thread(std::function<manifest::AppManifest()> body) {
  // Lives on this stack frame while the worker holds a pointer to it. The function must not return
  // between pthread_create and pthread_join.
  ManifestJob job{std::move(body), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kManifestStackSize);
  pthread_t thread;
  // pthread_create returns its error number instead of setting errno, which is why `started`
  // itself is turned into text below.
  const int started = pthread_create(&thread, &attr, build_manifest_thread, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    platform::loop::fatal("unable to create thread with 8MiB stack: " +
                          platform::os_error_text(started));
  }
  // Besides waiting, the join makes the worker's writes to `job` visible here.
  pthread_join(thread, nullptr);
  if (!job.result) {
    // The thread has reported already; end at once, without any clean-up.
    std::fprintf(stderr, "%.*s\n", int(kManifestPanicMessage.size()), kManifestPanicMessage.data());
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors and need not flush streams, hence the
    // fflush before it.
    std::_Exit(101);
  }
  return std::move(*job.result);
}

// False means the name is unknown and the call is untouched, so the caller still has to deal with
// it. True means the call was taken, though for the three spawned commands the reply may come
// later.
bool dispatch_command(platform::ipc::Call& call) {
  const auto command = find_command(call.command);
  if (!command) return false;
  switch (*command) {
    case Command::OpenExternal:
      spawn_command(open_external, call);
      break;
    case Command::ShowNotification:
      spawn_command(show_notification, call);
      break;
    case Command::CheckForUpdates:
      spawn_command(check_for_updates, call);
      break;
    default:
      run_sync_command(*command, call);
      break;
  }
  return true;
}

Result<void> setup_app(ShellHandle& app) {
  // A failure here ends the setup before any deep-link listener or hotkey exists.
  if (auto installed = install(app); !installed) return installed;
  (void)app.get<platform::deeplink::DeepLinkService>()->register_all();
  (void)app.events().listen(kNewUrlEvent, [app](const platform::events::Event& event) {
    // `app` is the listener's own copy of the handle, as the listener stays in use after setup_app
    // has returned.
    handle_deep_link(app, event.payload);
  });
  // A chord that cannot be registered, for instance because another program holds it, is only
  // logged. The loop goes on and the setup still succeeds, even with no hotkey at all.
  for (const auto& hotkey : kHotkeys) {
    auto shortcuts = app.get<platform::shortcuts::GlobalShortcutService>();
    auto registered = shortcuts->register_chord(control_shift(hotkey.code));
    if (!registered) {
      std::fprintf(stderr, "[tolvaro] failed to register global hotkey %.*s: %s\n",
                   int(hotkey.code.size()), hotkey.code.data(), registered.message().c_str());
      std::fflush(stderr);
    }
  }
  return {};
}

// Does nothing when there is no window with the main label.
void focus_main(const ShellHandle& app) {
  if (auto main = app.window(kMainLabel)) show_and_focus(*main);
}

void handle_second_instance(ShellHandle& app, std::vector<std::string> argv, std::string cwd) {
  // A link the desktop opened with the program (one `tolvaro` URL, nothing else) is the user's
  // request: the deep-link service reports it, so it reaches the pages through the deep-link
  // listener. Any other arguments, and the directory, have no effect.
  if (auto links = app.get<platform::deeplink::DeepLinkService>()) {
    (void)links->report_later_launch(argv);
  }
  (void)cwd;
  // Runs for every later launch, with or without a link.
  focus_main(app);
}

// Super+Shift is accepted as well as the Control+Shift that setup_app registers: Super+Shift+KeyM
// gives "toggle-mute", Control+KeyM alone gives "unknown". The view returned points at string
// literals, so it stays valid.
std::string_view hotkey_payload(const Chord& chord) {
  const bool modifiers_match = chord.modifiers == Modifiers{Modifier::Control, Modifier::Shift} ||
                               chord.modifiers == Modifiers{Modifier::Super, Modifier::Shift};
  if (modifiers_match) {
    for (const auto& hotkey : kHotkeys) {
      if (hotkey.code == chord.code) return hotkey.payload;
    }
  }
  return "unknown";
}

void handle_hotkey(ShellHandle& app, const Chord& chord, platform::shortcuts::KeyState state) {
  // Without this, one key stroke would emit its event twice, on the press and on the release.
  if (state == platform::shortcuts::KeyState::Released) return;
  emit_word(app, kHotkeyEvent, hotkey_payload(chord));
  focus_main(app);
}

// All or nothing: one element that is not a string or does not parse as a URL discards the whole
// list. An empty array is valid and gives an empty list, not nullopt.
std::optional<std::vector<platform::url::Url>> read_url_list(std::string_view payload) {
  auto value = platform::json::parse(payload);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<platform::url::Url> urls;
  for (const auto& element : *value) {
    // Must come before get_ref, which throws when the element is not a string.
    if (!element.is_string()) return std::nullopt;
    auto url = platform::url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(url).value());
  }
  return urls;
}

std::vector<std::string> urls_to_strings(const std::vector<platform::url::Url>& urls) {
  std::vector<std::string> texts;
  texts.reserve(urls.size());
  for (const auto& url : urls) texts.push_back(url.serialize());
  return texts;
}

void handle_deep_link(const ShellHandle& app, std::string_view payload) {
  auto urls = read_url_list(payload);
  // A malformed payload neither emits an event nor raises the window. An empty list passes, so
  // `[]` is emitted and the window comes forward.
  if (!urls) return;
  (void)app.emit(kDeepLinkEvent, nlohmann::json(urls_to_strings(*urls)));
  focus_main(app);
}

}  // namespace tolvaro

// Copyright Tolvaro. The single-instance service of a running instance on a private session bus:
// the hand-over method served on the service's own thread, and the end of that thread.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop.h"
#include "platform/base/gobject_ptr.h"
#include "platform/runtime/builder.h"
#include "platform/runtime/runtime.h"
#include "platform/single_instance/single_instance.h"

namespace app = platform::app;
namespace si = platform::single_instance;
using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::GVariantPtr;

namespace {

// Plays a later launch against a running instance over a private bus. The fixture opens its own
// client connection, which sends the hand-over call and asks the bus whether the service's name is
// owned. The test builds a runtime around the service, whose callback records each launch under a
// mutex from the service's thread, and then compares the records. Calls succeed only between the
// build and prepare_exit, after which the same probes must give the opposite answers. This
// identifier yields the app's identity as well as the bus name and object path called, so both
// sides must use it.
constexpr const char* kIdentifier = "org.example.live-instance";

// Linux keeps only 15 characters of a thread name in comm. "single-instance" is exactly 15 long,
// so the whole name can be compared; a longer one would never match.
bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string found;
    if (std::getline(comm, found) && found == name) return true;
  }
  return false;
}

struct Heard {
  std::vector<std::string> argv;
  std::string cwd;
  std::string thread;
};

class SingleInstanceLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!live::Desktop::get().ok) GTEST_SKIP() << "needs Xvfb and dbus-daemon";
    setenv("DISPLAY", live::Desktop::get().xvfb.display().c_str(), 1);
    GError* raw = nullptr;
    // A connection of its own rather than GIO's shared one, so the calls cross the bus as another
    // program's would.
    client_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        live::Desktop::get().bus.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    GErrorPtr error(raw);
    ASSERT_TRUE(client_) << error->message;
  }
  void TearDown() override {
    // Also reached when an assertion ends the test early; runtime_ is still null if the test was
    // skipped or the build failed.
    if (runtime_) app::AppHandle(runtime_).prepare_exit();
  }

  // Calls the hand-over method as a later launch does; the error's text, or "" on success.
  std::string execute(GVariant* args) {
    GError* raw = nullptr;
    // The call takes over the floating `args`, so callers build them inline and never unref them.
    // It gives up after 5000 ms.
    GVariantPtr reply(g_dbus_connection_call_sync(
        client_.get(), si::bus_name(kIdentifier).c_str(), si::object_path(kIdentifier).c_str(),
        "org.SingleInstance.DBus", "ExecuteCallback", args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &raw));
    GErrorPtr error(raw);
    return reply ? "" : error->message;
  }

  bool name_has_owner() {
    GVariantPtr reply(g_dbus_connection_call_sync(
        client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", si::bus_name(kIdentifier).c_str()),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    // The "b" format writes a gboolean, which is int-sized, so a C++ bool would be too small here.
    // A failed query leaves FALSE.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  GObjectPtr<GDBusConnection> client_;
  std::shared_ptr<platform::runtime::Runtime> runtime_;
};

TEST_F(SingleInstanceLive, ServesLaterLaunchesOnItsOwnThreadUntilItsExitCleanUp) {
  std::mutex mutex;
  std::vector<Heard> heard;
  auto service = std::make_shared<si::SingleInstance>(
      [&](app::AppHandle&, std::vector<std::string> argv, std::string cwd) {
        // pthread_getname_np needs room for at least 16 bytes, the terminator included.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        heard.push_back({std::move(argv), std::move(cwd), name});
      });
  app::AppDescription d;
  d.identifier = kIdentifier;
  d.product_name = "LiveInstance";
  d.local_scheme = "live-instance";
  d.page_global_name = "liveInstance";
  auto built = platform::runtime::AppBuilder().service(service).build(std::move(d));
  ASSERT_TRUE(built.ok()) << built.message();
  runtime_ = built.value();
  ASSERT_TRUE(service->active());
  EXPECT_TRUE(name_has_owner());
  EXPECT_TRUE(thread_named("single-instance"));

  // "^as" reads this array up to the null entry, so the terminator must stay; the final "s" in
  // "(^ass)" is the working directory.
  const char* argv[] = {"/usr/bin/live", "tolvaro://a", nullptr};
  EXPECT_EQ(execute(g_variant_new("(^ass)", argv, "/tmp")), "");
  EXPECT_EQ(execute(g_variant_new("(s)", "x"))
                .rfind("GDBus.Error:org.freedesktop.DBus.Error."
                       "InvalidArgs: ",
                       0),
            0u);
  {
    // The block frees the mutex before prepare_exit ends the thread and before it is locked again
    // below.
    std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 1u);  // answered after the callback returned
    EXPECT_EQ(heard[0].argv, (std::vector<std::string>{"/usr/bin/live", "tolvaro://a"}));
    EXPECT_EQ(heard[0].cwd, "/tmp");
    EXPECT_EQ(heard[0].thread, "single-instance");
  }

  // The exit clean-up gives the name up and ends the thread; nothing is served after it.
  app::AppHandle(runtime_).prepare_exit();
  EXPECT_FALSE(service->active());
  EXPECT_FALSE(thread_named("single-instance"));
  EXPECT_FALSE(name_has_owner());
  EXPECT_NE(execute(g_variant_new("(^ass)", argv, "/tmp")), "");
  std::lock_guard lock(mutex);
  // Still one record: neither the call with the wrong signature nor the one after the exit reached
  // the callback.
  EXPECT_EQ(heard.size(), 1u);
}

}  // namespace

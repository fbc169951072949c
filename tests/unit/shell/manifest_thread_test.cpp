// Copyright Tolvaro. The manifest thread of start-up: its stack, its fatal reports and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <source_location>
#include <stdexcept>
#include <string>

#include "src/lib.h"

namespace tolvaro {
namespace {

manifest::AppManifest real_manifest() {
  return manifest::build_app_manifest(manifest::embedded_asset_table());
}

class ManifestThreadTest : public ::testing::Test {
 protected:
  // Each death test runs in a freshly started copy of this program, not in a fork of a process
  // that may have had threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ManifestThreadTest, BuildsOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool own_thread = false;
  size_t stack_size = 0;
  char name[16] = {};
  manifest::AppManifest built = build_manifest_on_thread([&] {
    own_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return real_manifest();
  });
  EXPECT_TRUE(own_thread);
  EXPECT_GE(stack_size, size_t{8} << 20);
  EXPECT_STREQ(name, "manifest_create");
  EXPECT_TRUE(built == real_manifest());
}

// Whatever the body throws, the thread reports it, the shell's message follows on a line of its
// own, and the process ends with 101 without running anything after the join.
TEST_F(ManifestThreadTest, AFailingBodyIsReportedThenTheProcessEndsWith101) {
  const auto where = std::source_location::current();
  const std::string at = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                         std::to_string(where.column());
  struct Case {
    const char* name;
    std::function<manifest::AppManifest()> body;
    std::string report;
  };
  const Case cases[] = {
      {"a failed parse of a fixed value",
       [where]() -> manifest::AppManifest {
         throw manifest::ManifestPanic("failed to parse fixed value version: unexpected end",
                                       where);
       },
       "thread 'manifest_creation' panicked at " + at +
           ":\nfailed to parse fixed value version: unexpected end\n"},
      {"another exception",
       []() -> manifest::AppManifest { throw std::length_error("vector too long"); },
       "thread 'manifest_creation' panicked:\nvector too long\n"},
      {"an exception of no standard type", []() -> manifest::AppManifest { throw 42; },
       "thread 'manifest_creation' panicked:\nan exception of unknown type\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          (void)build_manifest_on_thread(c.body);
          std::fputs("returned\n", stderr);
        },
        ::testing::ExitedWithCode(101),
        ::testing::Eq(c.report + "failed to build the application manifest\n"));
  }
}

// The address space this process already uses, in bytes.
rlim_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * rlim_t(sysconf(_SC_PAGESIZE));
}

// Leaves room for small allocations and none for an 8 MiB stack, then starts the thread.
void start_without_room_for_the_stack() {
  const rlim_t limit = address_space_in_use() + (rlim_t{2} << 20);
  const rlimit cap{limit, limit};
  setrlimit(RLIMIT_AS, &cap);
  (void)build_manifest_on_thread([]() -> manifest::AppManifest {
    std::fputs("the body ran\n", stderr);
    std::_Exit(0);
  });
}

TEST_F(ManifestThreadTest, AThreadTheSystemRefusesEndsTheProcessWith101) {
  EXPECT_EXIT(start_without_room_for_the_stack(), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex(
                  "unable to create thread with 8MiB stack: [A-Za-z ]+ \\(os error [0-9]+\\)\n"));
}

}  // namespace
}  // namespace tolvaro

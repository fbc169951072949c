// Copyright Tolvaro. The main queue and the task pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/loop/lifecycle.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/tasks.h"

namespace platform::loop {
namespace {

// Turns the default main context until `done` holds or a few seconds have passed.
template <class Pred>
bool spin_until(Pred done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(MainQueue, KeepsEachThreadsOrderAndRunsOnTheMainThread) {
  loop::attach_main_queue();
  ASSERT_TRUE(on_main_thread());
  constexpr int kThreads = 4, kPosts = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(on_main_thread());
      for (int i = 0; i < kPosts; ++i) {
        ASSERT_TRUE(post_to_main([&, t, i] {
          if (!on_main_thread()) off_main = true;
          seen[t].push_back(i);
          ++done;
        }));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(spin_until([&] { return done == kThreads * kPosts; }));
  EXPECT_FALSE(off_main);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST(MainQueue, RunOnMainIsInlineThereAndPostsFromElsewhere) {
  loop::attach_main_queue();
  std::vector<std::string> order;
  ASSERT_TRUE(run_on_main([&] { order.push_back("inline"); }));
  EXPECT_EQ(order, std::vector<std::string>{"inline"});
  // A closure posted from a closure runs on a later dispatch, after what was queued before it.
  post_to_main([&] {
    order.push_back("first");
    post_to_main([&] { order.push_back("nested"); });
  });
  post_to_main([&] { order.push_back("second"); });
  ASSERT_TRUE(spin_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"inline", "first", "second", "nested"}));
}

TEST(MainQueue, PostsFailOnceTheLoopHasEnded) {
  EXPECT_EXIT(
      {
        loop::attach_main_queue();
        bool before = post_to_main([] {});
        loop::close_main_queue();
        bool after = post_to_main([] {});
        bool inline_after = run_on_main([] {});
        std::exit(before && !after && !inline_after ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MainQueue, AssertMainThreadAbortsElsewhere) {
  loop::attach_main_queue();
  assert_main_thread("test");  // fine here
  EXPECT_DEATH(std::thread([] { assert_main_thread("the probe"); }).join(),
               "the probe must run on the main thread");
}

TEST(Tasks, PoolGrowsWhileEveryWorkerIsBlocked) {
  // Each task blocks until all have started: a pool that did not grow would never finish.
  constexpr int kTasks = 24;
  std::mutex m;
  std::condition_variable cv;
  int started = 0, finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    spawn([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == kTasks; });
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished == kTasks; }));
  EXPECT_EQ(started, kTasks);
}

TEST(Tasks, AFloodOfBlockedTasksStartsBoundedThreadsAndLosesNone) {
  // A page can start slow commands far faster than they end: the pool grows to its limit, the
  // rest wait in the queue, and every task runs once the first ones are let go.
  constexpr int kTasks = 300;
  std::mutex m;
  std::condition_variable cv;
  int running = 0, most = 0, finished = 0;
  bool released = false;
  for (int i = 0; i < kTasks; ++i) {
    spawn([&] {
      std::unique_lock lock(m);
      most = std::max(most, ++running);
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
      --running;
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return running >= 64; }));
  EXPECT_EQ(most, 64);
  released = true;
  cv.notify_all();
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished == kTasks; }));
}

TEST(Tasks, ATaskThatThrowsDoesNotTakeItsWorkerDown) {
  std::atomic<int> ran{0};
  spawn([] { throw std::runtime_error("boom"); });
  for (int i = 0; i < 10; ++i) spawn([&] { ++ran; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ran < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ran, 10);
}

}  // namespace
}  // namespace platform::loop

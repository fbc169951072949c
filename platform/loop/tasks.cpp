// Copyright Tolvaro. The task runtime: a worker pool that grows whenever every worker is busy.
//
// Tasks may block for a long time (a network request, a bus call), so a small fixed pool could
// starve later tasks. Instead a task that finds no idle worker gets a new thread, up to a limit
// that keeps a page from starting threads without end (every blocking task of the program is
// bounded in time, so a queued task waits only until a worker comes free); a worker that has
// been idle for a while ends.
#define G_LOG_DOMAIN "platform-tasks"

#include "platform/loop/tasks.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <glib.h>

namespace platform::loop {
namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(30);
constexpr size_t kMaxWorkers = 64;

class Pool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size() || threads_ >= kMaxWorkers) {
      wake_.notify_one();
      return;
    }
    start_worker(lock);
  }

 private:
  void start_worker(std::unique_lock<std::mutex>& lock) {
    try {
      std::thread(&Pool::work, this).detach();
      ++threads_;
    } catch (const std::system_error& e) {
      // The queued task waits for a worker that finishes its current one.
      lock.unlock();
      g_critical("could not start a worker thread: %s", e.what());
    }
  }

  void work() {
    pthread_setname_np(pthread_self(), "task-worker");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (tasks_.empty()) {
        ++idle_;
        bool woke = wake_.wait_for(lock, kIdleLifetime, [this] { return !tasks_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      run(task);
      task = nullptr;  // the task's captures are released outside the lock
      lock.lock();
    }
  }

  static void run(std::function<void()>& task) noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      g_critical("a task threw: %s", e.what());
    } catch (...) {
      g_critical("a task threw");
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

void spawn(std::function<void()> task) {
  pool().spawn(std::move(task));
}

}  // namespace platform::loop

// Copyright Tolvaro. A page's menu objects as a tree: how deep a page may nest them.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>

#include "platform/menu/page_menu.h"
#include "platform/runtime/runtime.h"

namespace platform::menu {
namespace {

app::AppHandle test_app() {
  app::AppDescription description;
  description.identifier = "com.example.menus";
  return std::make_shared<runtime::Runtime>(description)->handle();
}

// Runs `work` on a thread with a small stack, as a stand-in for a program whose stack a page
// tries to exhaust; true when the thread came back.
bool on_small_stack(std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* data) -> void* {
    (*static_cast<std::function<void()>*>(data))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, &work) == 0;
  pthread_attr_destroy(&attr);
  return started && pthread_join(thread, nullptr) == 0;
}

TEST(PageMenuNodes, AChainNestedDeeperThanTheStackGoesWithoutRecursion) {
  auto app = test_app();
  // Each submenu holds the one made before it, as a page can arrange with `append`; the page's
  // handles are gone, so the outermost submenu holds the whole chain alone.
  std::weak_ptr<PageNode> innermost;
  auto chain = std::make_shared<PageNode>(PageNode::Kind::Submenu, "s", app, "main");
  innermost = chain;
  for (int depth = 0; depth < 100000; ++depth) {
    auto outer = std::make_shared<PageNode>(PageNode::Kind::Submenu, "s", app, "main");
    outer->children.push_back(std::move(chain));
    chain = std::move(outer);
  }
  // A second owner of an inner node keeps that node and what it holds.
  std::shared_ptr<PageNode> kept = chain->children[0]->children[0];
  ASSERT_TRUE(on_small_stack([&chain] { chain.reset(); }));
  EXPECT_FALSE(chain);
  EXPECT_FALSE(innermost.expired()) << "the entries of a node held elsewhere stay with it";
  ASSERT_EQ(kept->children.size(), 1u);
  ASSERT_TRUE(on_small_stack([&kept] { kept.reset(); }));
  EXPECT_TRUE(innermost.expired());
}

}  // namespace
}  // namespace platform::menu

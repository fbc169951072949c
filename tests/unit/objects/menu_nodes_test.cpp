// Copyright Tolvaro. A page's menu objects as a tree: how deep a page may nest them.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/loop/lifecycle.h"
#include "platform/menu/commands.h"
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

// Runs `work` on a thread of its own and waits up to half a minute for it; false when it is still
// running then (the thread is left to the end of the process).
bool finishes(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([done, work = std::move(work)] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// The entries of a snapshot, counted through its submenus.
size_t count(const std::vector<Entry>& entries) {
  size_t n = entries.size();
  for (const auto& entry : entries) {
    if (auto* sub = std::get_if<std::shared_ptr<const Submenu>>(&entry))
      n += count((*sub)->entries);
  }
  return n;
}

class NoHost : public MenuHost {
 public:
  Result<void> set_app_menu(std::shared_ptr<PageNode>) override { return {}; }
  Result<void> set_window_menu(const std::string&, std::shared_ptr<PageNode>) override {
    return {};
  }
  Result<void> popup(const std::string&, std::shared_ptr<PageNode>,
                     std::optional<Position>) override {
    return {};
  }
};

// Runs one menu command of the page of "main" and gives its answer as JSON text.
std::pair<bool, std::string> command(const app::AppHandle& app, const std::string& name,
                                     nlohmann::json args) {
  std::pair<bool, std::string> out;
  ipc::Call call{name,
                 "plugin:menu|" + name,
                 args::Payload::json(std::move(args)),
                 "main",
                 "main",
                 {},
                 app,
                 ipc::Reply([&out](bool ok, std::string json) {
                   out = {ok, std::move(json)};
                 })};
  NoHost host;
  EXPECT_TRUE(handle_command(call, host));
  return out;
}

TEST(PageMenuNodes, AnEntryHeldByManySubmenusIsGoneThroughOnce) {
  loop::attach_main_queue();  // menu commands run on the main thread
  auto app = test_app();
  // Each submenu holds the one below it twice: forty of them stand for 2^40 entries.
  auto below = std::make_shared<PageNode>(PageNode::Kind::Item, "leaf", app, "main");
  auto leaf = below;
  std::vector<std::shared_ptr<PageNode>> levels;
  for (int depth = 0; depth < 40; ++depth) {
    auto level = std::make_shared<PageNode>(PageNode::Kind::Submenu, "s", app, "main");
    level->children = {below, below};
    levels.push_back(level);
    below = level;
  }
  auto top = std::make_shared<PageNode>(PageNode::Kind::Menu, "top", app, "main");
  top->children = {below};
  auto elsewhere = std::make_shared<PageNode>(PageNode::Kind::Item, "other", app, "main");
  const auto rid = resources::table(app)->add("main", top);
  std::vector<Entry> shown;
  bool inside = false, outside = true;
  std::shared_ptr<PageNode> beyond, missing, first, deep;
  ASSERT_TRUE(finishes([&] {
    shown = top->snapshot();
    inside = top->contains(leaf.get());
    outside = top->contains(elsewhere.get());
    beyond = top->find("leaf");
    missing = top->find("nowhere");
    first = top->find("s");
    deep = levels[20]->find("leaf");
  })) << "going through the menu took more than half a minute";
  EXPECT_EQ(count(shown), kMaxShown);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(outside);
  // The leaf lies 41 levels down on every path, beyond what is looked into; from the 21st level
  // it is 21 down.
  EXPECT_EQ(beyond, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(first, levels.back());
  EXPECT_EQ(deep, leaf);
  // The command answers the same.
  EXPECT_EQ(command(app, "get", {{"rid", rid}, {"id", "leaf"}}),
            std::make_pair(true, std::string("null")));
}

TEST(PageMenuNodes, AMenuHoldsABoundedNumberOfEntries) {
  loop::attach_main_queue();
  auto app = test_app();
  auto table = resources::table(app);
  auto item = std::make_shared<PageNode>(PageNode::Kind::Item, "i", app, "main");
  const auto item_rid = table->add("main", item);
  const auto menu_rid =
      table->add("main", std::make_shared<PageNode>(PageNode::Kind::Submenu, "m", app, "main"));
  const nlohmann::json nearly_full(kMaxEntries - 1, item_rid);
  EXPECT_TRUE(command(app, "append", {{"rid", menu_rid}, {"items", nearly_full}}).first);
  EXPECT_EQ(command(app, "append", {{"rid", menu_rid}, {"items", {item_rid, item_rid}}}),
            std::make_pair(false, std::string(R"("a menu or submenu holds at most 1000 entries; )"
                                              R"(it would hold 1001")")));
  EXPECT_TRUE(command(app, "prepend", {{"rid", menu_rid}, {"items", {item_rid}}}).first);
  const nlohmann::json too_many(kMaxEntries + 1, item_rid);
  EXPECT_EQ(command(app, "new", {{"kind", "menu"}, {"items", too_many}}),
            std::make_pair(false, std::string(R"("a menu or submenu holds at most 1000 entries; )"
                                              R"(it would hold 1001")")));
}

}  // namespace
}  // namespace platform::menu

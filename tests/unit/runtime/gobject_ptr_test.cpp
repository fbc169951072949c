// Copyright Tolvaro. Owned GObject references and signal guards.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "platform/base/gobject_ptr.h"
#include "platform/base/gsignal.h"

namespace platform {
namespace {

// Reads reference counts of real GObjects to pin down who owns what in GObjectPtr and when
// SignalGuard lets its handler go. adopt() takes over the caller's reference, ref() adds one, and
// both turn a floating reference into an owned one. refs() looks straight into the object, so it
// may be called only while somebody still holds a reference. The signal tests activate a
// GSimpleAction to see whether its handler is connected.
guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(GObjectPtr, AdoptTakesOverAndRefAddsAReference) {
  GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  {
    auto owner = GObjectPtr<GObject>::adopt(raw);
    EXPECT_EQ(refs(raw), 1u);
    {
      auto second = GObjectPtr<GObject>::ref(raw);
      EXPECT_EQ(refs(raw), 2u);
      // A copy adds a reference, 2 to 3. The move below hands that one on, so the count stays at 3
      // and `copy` is empty.
      GObjectPtr<GObject> copy = second;
      EXPECT_EQ(refs(raw), 3u);
      GObjectPtr<GObject> moved = std::move(copy);
      EXPECT_EQ(refs(raw), 3u);
      EXPECT_FALSE(copy);
      EXPECT_TRUE(moved == second);
    }
    // `second` and `moved` gave back one reference each, 3 to 1; the emptied `copy` had none to
    // give.
    EXPECT_EQ(refs(raw), 1u);
    g_object_ref(raw);  // kept alive past the owner to check its release
  }
  EXPECT_EQ(refs(raw), 1u);
  auto last = GObjectPtr<GObject>::adopt(raw);
  GObject* released = last.release();
  EXPECT_EQ(released, raw);
  EXPECT_FALSE(last);
  // release() hands the reference out without dropping it. It is adopted again here, or the object
  // would leak.
  auto end = GObjectPtr<GObject>::adopt(released);
}

TEST(GObjectPtr, FloatingReferencesAreSunk) {
  for (bool adopt : {true, false}) {
    // Objects of this type start with a count of 1 that is floating, which means nobody owns it
    // yet. Sinking it claims that reference and leaves the count at 1.
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(raw));
    auto p = adopt ? GObjectPtr<GObject>::adopt(raw) : GObjectPtr<GObject>::ref(raw);
    EXPECT_FALSE(g_object_is_floating(raw));
    EXPECT_EQ(refs(raw), 1u);  // the floating reference became the pointer's own
  }
}

TEST(GObjectPtr, DestroyNotifyProvesTheLastReferenceIsDropped) {
  bool finalized = false;
  {
    auto p = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    // The callback is a plain C function pointer, so the lambda can capture nothing and gets the
    // flag through its data pointer. The flag is declared outside the block because it must
    // outlive the object.
    g_object_weak_ref(p.get(), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
                      &finalized);
    GObjectPtr<GObject> other;
    other = p;
    // `other` still holds its reference, so the object lives on until the block ends.
    p.reset();
    EXPECT_FALSE(finalized);
  }
  EXPECT_TRUE(finalized);
}

TEST(GLibDeleters, FreeWhatTheyHold) {
  GFreePtr<char> text(g_strdup("x"));
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "e"));
  GBytesPtr bytes(g_bytes_new("ab", 2));
  // g_variant_new_int32() returns a floating variant; adopt_variant() has to sink it for the
  // pointer to own it.
  auto variant = adopt_variant(g_variant_new_int32(3));
  EXPECT_FALSE(g_variant_is_floating(variant.get()));
  EXPECT_EQ(g_variant_get_int32(variant.get()), 3);
  EXPECT_EQ(g_bytes_get_size(bytes.get()), 2u);
}

TEST(SignalGuard, DisconnectsAndFreesTheHandler) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("probe", nullptr));
  int calls = 0;
  // The handler captures a copy, so the use count tells whether the handler still exists: 2 while
  // it does, 1 once it has been freed.
  auto counter = std::make_shared<int>(0);
  {
    SignalGuard guard = connect<void(GSimpleAction*, GVariant*)>(
        action.get(), "activate", [&calls, counter](GSimpleAction*, GVariant*) { ++calls; });
    EXPECT_EQ(counter.use_count(), 2);
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(calls, 1);
    // The connection moves along with the guard: it is neither cut nor doubled, so the next
    // activation adds exactly one call.
    SignalGuard moved = std::move(guard);
    EXPECT_FALSE(guard.connected());
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(calls, 2);
  }
  EXPECT_EQ(counter.use_count(), 1);  // the closure has been freed
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(calls, 2);
}

TEST(SignalGuard, AThrowingHandlerIsContained) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("probe", nullptr));
  // Critical messages would abort under G_DEBUG=fatal-criticals; keep them as messages here.
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK));
  // An exception must not unwind through GLib's C code, so it has to be caught between the handler
  // and the signal emission.
  auto guard = connect<void(GSimpleAction*, GVariant*)>(
      action.get(), "activate", [](GSimpleAction*, GVariant*) { throw std::runtime_error("x"); });
  g_action_activate(G_ACTION(action.get()), nullptr);
  // Getting here is the result: an escaped exception would have ended the test before this line.
  SUCCEED();
}

}  // namespace
}  // namespace platform

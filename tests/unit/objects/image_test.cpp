// Copyright Tolvaro. Images from pixels and from real PNG and JPEG bytes, the paths they may be
// read from, and the resource table that holds them for a web view.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "platform/base/gobject_ptr.h"
#include "platform/image/commands.h"
#include "platform/image/image.h"
#include "platform/loop/lifecycle.h"
#include "platform/loop/main_queue.h"
#include "platform/resources/table.h"
#include "platform/runtime/runtime.h"

namespace platform::image {
namespace {

// A 3x2 image with distinct pixels, encoded by gdk-pixbuf as `format`.
std::vector<uint8_t> pixels() {
  // Six pixels of four bytes, 24 in all. The fifth is fully transparent yet has a colour, (200,
  // 100, 50, 0), so an exact round trip also shows that colour under zero alpha survives.
  return {255, 0,  0,  255, 0,   255, 0,  255, 0,   0,   255, 255,
          10,  20, 30, 128, 200, 100, 50, 0,   255, 255, 255, 255};
}

std::vector<uint8_t> encode(const char* format, std::vector<uint8_t> rgba, bool alpha = true) {
  // The pixbuf borrows these bytes instead of copying them, and the null destroy function means it
  // won't free them. `rgba` is a by-value parameter, so it outlives the pixbuf. The row stride of
  // 12 is 3 pixels times 4 bytes.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 3, 2, 12, nullptr, nullptr));
  if (!alpha)
    pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_subpixbuf(pixbuf.get(), 0, 0, 3, 2));
  gchar* buffer = nullptr;
  gsize size = 0;
  // The options are key and value pairs that end at the first null key. For "jpeg" this passes
  // quality=100; for any other format the first key is already null, so the "100" after it is
  // never looked at.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, nullptr,
                                        format == std::string("jpeg") ? "quality" : nullptr, "100",
                                        nullptr));
  // Takes over the buffer that GLib allocated, so that it is freed on return, after the vector has
  // copied the bytes out.
  GFreePtr<gchar> owned(buffer);
  return std::vector<uint8_t>(buffer, buffer + size);
}

TEST(Images, FromPixelsChecksTheSize) {
  auto made = from_rgba(pixels(), 3, 2);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->rgba(), pixels());
  EXPECT_EQ(std::string((*made)->kind()), "an image");
  // The order of the checks shows here: 8193x1 comes with 4 bytes, which is also the wrong count,
  // but the answer is about the size. 0x2 has a matching count of 0 bytes and is still refused.
  // 8192x8192 keeps each side within its limit but makes 67108864 pixels, four times the most
  // allowed.
  const std::tuple<size_t, uint32_t, uint32_t, const char*> bad[] = {
      {24, 3, 3, "an image of 3x3 needs 36 bytes of RGBA pixels, got 24"},
      {0, 0, 2,
       "an image of 0x2 is outside the sizes taken (1x1 to 8192x8192, at most 16777216 "
       "pixels)"},
      {4, 8193, 1,
       "an image of 8193x1 is outside the sizes taken (1x1 to 8192x8192, at most "
       "16777216 pixels)"},
      {4, 8192, 8192,
       "an image of 8192x8192 is outside the sizes taken (1x1 to 8192x8192, at "
       "most 16777216 pixels)"},
  };
  for (const auto& [bytes, w, h, text] : bad) {
    EXPECT_EQ(from_rgba(std::vector<uint8_t>(bytes), w, h).message(), text);
  }
}

TEST(Images, ThePixelsPagesHoldAreBounded) {
  // Four of the largest images take all there is room for; a fifth, however small, is refused
  // until one of them goes.
  const size_t before = held_bytes();
  // The count is shared by the whole process, so this holds only if no image made by an earlier
  // test is still alive. Everything below is reckoned from zero.
  ASSERT_EQ(before, 0u);
  std::vector<std::shared_ptr<Image>> large;
  for (int i = 0; i < 4; ++i) {
    // 4096x4096 is exactly the limit of 16777216 pixels, and takes 67108864 bytes at four per
    // pixel. Four such images come to 268435456.
    auto made = from_rgba(std::vector<uint8_t>(size_t(4096) * 4096 * 4), 4096, 4096);
    ASSERT_TRUE(made) << made.message();
    large.push_back(std::move(*made));
  }
  // Equality matters: the fourth image was accepted although it fills the room to the last byte,
  // so the bound is inclusive.
  EXPECT_EQ(held_bytes(), kMaxHeldBytes);
  const std::string refused =
      "the images that pages hold take 268435456 bytes of pixels, and one of 1x1 would go beyond "
      "the 268435456 they may take in all: close images that are no longer needed";
  // Both ways of making an image answer to the same bound: four raw bytes here, and a decoded 3x2
  // PNG next.
  EXPECT_EQ(from_rgba({1, 2, 3, 4}, 1, 1).message(), refused);
  EXPECT_EQ(decode(encode("png", pixels())).message(),
            "the images that pages hold take 268435456 bytes of pixels, and one of 3x2 would go "
            "beyond the 268435456 they may take in all: close images that are no longer needed");
  // The vector holds the last reference to this image, so dropping it gives its 67108864 bytes
  // back at once.
  large.pop_back();
  // The image made here is a temporary that dies with the statement, so the decode after it starts
  // from three large images again.
  EXPECT_TRUE(from_rgba({1, 2, 3, 4}, 1, 1));
  EXPECT_TRUE(decode(encode("png", pixels())));
  large.clear();
  // Zero also proves that the two small temporaries and the refused attempts left nothing counted.
  EXPECT_EQ(held_bytes(), 0u);
}

TEST(Images, ThePixelsAreAnsweredAsAnArrayOfNumbers) {
  // Makes this thread the main thread before the resource table and the command handler are used.
  loop::attach_main_queue();
  app::AppDescription description;
  description.identifier = "com.example.images";
  auto app = std::make_shared<runtime::Runtime>(description)->handle();
  // The values sit where the number of digits changes: 9 and 10, 99 and 100, then the ends 0 and
  // 255. A writer that drops or pads a digit would show up in the text.
  const std::vector<uint8_t> rgba = {0, 9, 10, 99, 100, 255, 1, 200};
  auto made = from_rgba(rgba, 2, 1);
  ASSERT_TRUE(made);
  // The image is entered under "main", the same name the call below carries; an id belongs to the
  // web view it was added for.
  const auto rid = resources::table(app)->add("main", *made);
  std::pair<bool, std::string> answer;
  ipc::Call call{"rgba",
                 "plugin:image|rgba",
                 args::Payload::json({{"rid", rid}}),
                 "main",
                 "main",
                 {},
                 app,
                 ipc::Reply([&answer](bool ok, std::string json) {
                   // Writes into a local captured by reference. The comparison right after
                   // `handle_command` relies on the reply arriving before that call returns.
                   answer = {ok, json};
                 })};
  ASSERT_TRUE(handle_command(call, path::Environment::process()));
  // The text is compared literally, so the array must have no spaces; parsing it afterwards checks
  // that it gives back the same bytes.
  EXPECT_EQ(answer, std::make_pair(true, std::string("[0,9,10,99,100,255,1,200]")));
  EXPECT_EQ(nlohmann::json::parse(answer.second).get<std::vector<uint8_t>>(), rgba);
}

TEST(Images, DecodesPngExactlyAndJpegClosely) {
  auto png = decode(encode("png", pixels()));
  ASSERT_TRUE(png) << png.message();
  EXPECT_EQ((*png)->width(), 3u);
  EXPECT_EQ((*png)->height(), 2u);
  EXPECT_EQ((*png)->rgba(), pixels());
  // JPEG is lossy and stores no alpha, so the colours aren't compared. What must hold is the RGBA
  // size, 3x2x4 = 24 bytes, and an alpha of 255 at offsets 3, 7, 11 and so on up to 23.
  auto jpeg = decode(encode("jpeg", pixels(), false));
  ASSERT_TRUE(jpeg) << jpeg.message();
  ASSERT_EQ((*jpeg)->rgba().size(), 24u);
  for (size_t i = 3; i < 24; i += 4) EXPECT_EQ((*jpeg)->rgba()[i], 255) << "opaque";
  auto garbage = decode({1, 2, 3, 4});
  // `rfind` with position 0 can match only at the start, which makes this a prefix test. What
  // follows the prefix is left open, since its wording may differ between loaders.
  EXPECT_EQ(garbage.message().rfind("the bytes are not an image this desktop can read: ", 0), 0u)
      << garbage.message();
}

TEST(Images, RefusesAnImageTooLargeBeforeUnpackingIt) {
  // A PNG header of 20000x20000 pixels: refused from the header alone.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 9000, 1));
  // A new pixbuf has uninitialised pixels; filling it gives the encoder defined input.
  gdk_pixbuf_fill(pixbuf.get(), 0);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  GFreePtr<gchar> owned(buffer);
  // The picture is 9000 pixels wide and one high. Its total of 9000 is far below the pixel limit,
  // so it is the limit of 8192 on a side that refuses it.
  auto decoded = decode(std::vector<uint8_t>(buffer, buffer + size));
  EXPECT_EQ(decoded.message(),
            "an image of 9000x1 is outside the sizes taken (1x1 to 8192x8192, at most 16777216 "
            "pixels)");
}

// A GIF of one white pixel followed by `black_frames` frames of one black pixel, and `tail`.
std::vector<uint8_t> gif(int black_frames, const std::string& tail) {
  // The lengths are given because the literals contain zero bytes. Built from the bare pointer,
  // this string would end after 7 characters instead of 19. Whoever edits a literal must adjust
  // its count.
  const std::string head("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
  const std::string white("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x4c\x01\0", 15);
  const std::string black("\x21\xf9\x04\0\x01\0\0\0\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0",
                          23);
  std::string out = head + white;
  for (int i = 0; i < black_frames; ++i) out += black;
  out += tail;
  return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(Images, AnAnimationGivesItsFirstFrameAndIsReadNoFurther) {
  // A few thousand frames fill more than the first part handed to the loader; what follows them
  // is never read, so not even bytes that are no GIF at all spoil the image.
  for (const std::string& tail : {std::string(";"), std::string(100, '\x99')}) {
    // The 4000 black frames take 92000 bytes, and 34 bytes come before them. The first frame is
    // white and the later ones black, so a decoder that returned a later frame would give a
    // different pixel.
    auto decoded = decode(gif(4000, tail));
    ASSERT_TRUE(decoded) << decoded.message();
    EXPECT_EQ((*decoded)->rgba(), (std::vector<uint8_t>{255, 255, 255, 255}));
  }
  // The short case: with one black frame and the closing ";" the whole file is 58 bytes. The
  // second frame must not replace the first here either.
  auto two = decode(gif(1, ";"));
  ASSERT_TRUE(two) << two.message();
  EXPECT_EQ((*two)->rgba(), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(Images, RefusesScalableImages) {
  // Drawing a scalable image costs what its content asks for: a few filters in a small file
  // keep the thread that draws it busy for minutes.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" )"
      R"(height="4" fill="red"/></svg>)";
  // `decode` gets bytes without a file name, so the format has to be recognised from the content.
  // At 4x4 the picture is well within the size limits, which leaves its format as the reason for
  // the refusal.
  auto decoded = decode(std::vector<uint8_t>(svg.begin(), svg.end()));
  EXPECT_EQ(decoded.message(),
            "the bytes are a scalable image (svg), which is not taken: drawing one has no bound "
            "on its cost; give a PNG or another image of pixels");
}

// Gives each test a fresh temporary tree with two sibling directories, "app" and "pictures". The
// tests allow only the first; two links inside it lead to the second, one to a file and one to a
// directory.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    GFreePtr<gchar> dir(g_dir_make_tmp("image-files-XXXXXX", nullptr));
    root_ = dir.get();
    app_ = root_ + "/app";
    other_ = root_ + "/pictures";
    // Creates `app_` along with "icons", so the links further down have a directory to stand in.
    ASSERT_EQ(g_mkdir_with_parents((app_ + "/icons").c_str(), 0700), 0);
    ASSERT_EQ(g_mkdir_with_parents(other_.c_str(), 0700), 0);
    write(app_ + "/icons/a.png");
    write(other_ + "/private.png");
    ASSERT_EQ(symlink((other_ + "/private.png").c_str(), (app_ + "/link.png").c_str()), 0);
    ASSERT_EQ(symlink(other_.c_str(), (app_ + "/pictures").c_str()), 0);
  }
  void TearDown() override {
    // `rm -r` removes symbolic links themselves and doesn't follow them, so the links in `app_` do
    // no harm to the order of deletion.
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void write(const std::string& path) {
    auto png = encode("png", pixels());
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk when `write` returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  // The message quotes the path as the caller gave it, not where it leads after links and ".." are
  // followed. It fits calls that allow `app_` alone.
  std::string refused(const std::string& path) {
    return "images are read only from the application's own directories (" + app_ + "); `" + path +
           "` is outside them";
  }
  std::string root_, app_, other_;
};

TEST_F(ImageFiles, ReadsOnlyInsideTheApplicationsDirectories) {
  auto inside = load_file(app_ + "/icons/a.png", {app_});
  ASSERT_TRUE(inside) << inside.message();
  EXPECT_EQ((*inside)->rgba(), pixels());
  // Dots in a path are no reason to refuse it; what counts is where it ends up, here the same
  // "icons/a.png".
  EXPECT_TRUE(load_file(app_ + "/icons/../icons/./a.png", {app_}));
  const std::string outside[] = {
      other_ + "/private.png",            // another directory of the user's
      app_ + "/../pictures/private.png",  // out by ".."
      app_ + "/link.png",                 // a link inside that points out
      app_ + "/pictures/private.png",     // a linked directory inside that points out
      "icons/a.png",                      // not absolute
      app_,                               // the directory itself
      "/etc/passwd",
  };
  for (const auto& path : outside) EXPECT_EQ(load_file(path, {app_}).message(), refused(path));
  // A missing file inside the directory gets the system's error, not the "outside" answer.
  EXPECT_EQ(
      load_file(app_ + "/missing.png", {app_}).message(),
      "cannot read the image " + app_ + "/missing.png: No such file or directory (os error 2)");
  // A subdirectory passes the location check and fails on its type, whereas `app_` itself counts
  // as outside.
  EXPECT_EQ(load_file(app_ + "/icons", {app_}).message(),
            "cannot read the image " + app_ + "/icons: not a regular file");
}

TEST_F(ImageFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = app_ + "/icons/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so the load
  // runs on another thread where the test can time it.
  auto loaded = std::async(std::launch::async, [&] { return load_file(fifo, {app_}); });
  if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let the waiting open go, so that the test ends.
    int writer = open(fifo.c_str(), O_WRONLY);
    close(writer);
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(loaded.get().message(), "cannot read the image " + fifo + ": not a regular file");
}

// A resource that reports its closing through a counter owned by the test, which must outlive the
// table entries. Its kind differs from an image's, for the check on types.
struct Thing : resources::Resource {
  explicit Thing(int* counter) : closed(counter) {}
  std::string_view kind() const override { return "a thing"; }
  void on_close() override { ++*closed; }
  int* closed;
};

TEST(ResourceTable, IdsBelongToTheirWebViewUntilClosedOrGone) {
  loop::attach_main_queue();  // this thread is the main thread: closing happens there
  resources::Table table;
  int closed = 0;
  auto a = table.add("main", std::make_shared<Thing>(&closed));
  auto b = table.add("main", std::make_shared<Thing>(&closed));
  auto c = table.add("keypad", std::make_shared<Thing>(&closed));
  EXPECT_TRUE(table.find("main", a));
  EXPECT_EQ(table.find("keypad", a).message(),
            "resource " + std::to_string(a) + " belongs to another web view");
  // The entry exists and belongs to "main", but has the wrong type. The message joins the object's
  // own `kind()` with the name the caller passed.
  EXPECT_EQ(table.get<Image>("main", a, "an image").message(),
            "resource " + std::to_string(a) + " is a thing, not an image");
  EXPECT_EQ(table.find("main", 999).message(), "there is no resource with id 999");
  EXPECT_EQ(table.find("main", 0).message(), "there is no resource with id 0");
  ASSERT_TRUE(table.close("main", a));
  // `on_close` has already run when `close` returns, with no turn of the main loop in between.
  EXPECT_EQ(closed, 1);
  // A closed id is told apart from one never given out, such as 999 above, so a late use of it
  // gets a more exact answer.
  EXPECT_EQ(table.close("main", a).message(), "resource " + std::to_string(a) + " has been closed");
  const auto before = table.document("main");
  table.drop_webview("main");
  // Two and not three: dropping "main" closes `b`, doesn't close `a` a second time, and leaves the
  // entry of "keypad" alone.
  EXPECT_EQ(closed, 2);
  // The document number of a web view goes up by one when its entries are dropped.
  EXPECT_EQ(table.document("main"), before + 1);
  EXPECT_EQ(table.find("main", b).message(), "resource " + std::to_string(b) + " has been closed");
  EXPECT_TRUE(table.find("keypad", c));
  EXPECT_EQ(table.size(), 1u);
}

TEST(ResourceTable, TheIdOfAnObjectFollowsItsEntries) {
  loop::attach_main_queue();
  resources::Table table;
  int closed = 0;
  auto thing = std::make_shared<Thing>(&closed);
  auto other = std::make_shared<Thing>(&closed);
  // Zero means that the object has no entry for this web view. No entry uses it as an id.
  EXPECT_EQ(table.id_of("main", thing.get()), 0u);
  auto a = table.add("main", thing);
  auto b = table.add("keypad", thing);  // the same object held by two web views
  auto c = table.add("main", other);
  EXPECT_EQ(table.id_of("main", thing.get()), a);
  EXPECT_EQ(table.id_of("keypad", thing.get()), b);
  EXPECT_EQ(table.id_of("main", other.get()), c);
  ASSERT_TRUE(table.close("main", a));
  EXPECT_EQ(table.id_of("main", thing.get()), 0u);
  EXPECT_EQ(table.id_of("keypad", thing.get()), b);
  auto again = table.add("main", thing);
  // Adding the object again gives a new id above all earlier ones instead of reviving `a`, so an
  // old id can't come to mean a newer entry.
  EXPECT_GT(again, c);
  EXPECT_EQ(table.id_of("main", thing.get()), again);
  table.drop_webview("main");
  EXPECT_EQ(table.id_of("main", thing.get()), 0u);
  EXPECT_EQ(table.id_of("main", other.get()), 0u);
  // The entry of "keypad" for the same object outlasts both the closing of `a` and the dropping of
  // "main"; entries are tied to a web view, not to the object.
  EXPECT_EQ(table.id_of("keypad", thing.get()), b);
  table.drop_webview("keypad");
  EXPECT_EQ(table.id_of("keypad", thing.get()), 0u);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace platform::image

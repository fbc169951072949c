// Copyright Tolvaro. Tests of the tray's image files, their directory and the library loader.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/tray/icon_file.h"
#include "platform/tray/indicator.h"

namespace tray = platform::tray;

namespace {

// Checks how a tray picture gets from memory to disk: pixels are encoded as PNG, the file is named
// after the icon's id, and it is written into a directory private to the user. Encoded bytes are
// decoded again with gdk-pixbuf and compared with the pixels that went in. The directory tests
// share a fixture that points XDG_RUNTIME_DIR at a fresh temporary folder before each test. The
// last tests load the indicator library by name and check the error text for libraries that cannot
// serve.
tray::Image pattern(uint32_t w, uint32_t h) {
  tray::Image image{{}, w, h};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Red follows x and green follows y, so swapped axes show up; alpha alternates, so a dropped
      // or premultiplied alpha does too. Pixel (0,0) is 0, 0, 200, 128 and pixel (1,0) is 10, 0,
      // 200, 255.
      image.rgba.insert(image.rgba.end(),
                        {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 200,
                         static_cast<uint8_t>((x + y) % 2 ? 255 : 128)});
    }
  }
  return image;
}

// Decodes PNG bytes back to RGBA rows, with the PNG's own header fields.
struct Decoded {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0, bits = 0, channels = 0;
};
Decoded decode(const std::vector<uint8_t>& png) {
  Decoded out;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // Without a pixbuf the result keeps its zeros, and the caller's size comparison reports the
  // failure.
  if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
    out.width = gdk_pixbuf_get_width(pb);
    out.height = gdk_pixbuf_get_height(pb);
    out.bits = gdk_pixbuf_get_bits_per_sample(pb);
    out.channels = gdk_pixbuf_get_n_channels(pb);
    const uint8_t* pixels = gdk_pixbuf_read_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < out.height; ++y) {
      // Rows are copied one by one because the stride may be longer than the pixels: a row 3 wide
      // gives 12 bytes whatever the stride. The factor 4 presumes an alpha channel.
      out.rgba.insert(out.rgba.end(), pixels + y * stride, pixels + y * stride + out.width * 4);
    }
  }
  // The loader owns the pixbuf, so the pixels have to be copied out before this.
  g_object_unref(loader);
  return out;
}

TEST(TrayPng, EncodesRgbaLosslessly) {
  // 3x17 reveals swapped width and height, which the square sizes cannot.
  for (auto [w, h] : {std::pair{22u, 22u}, {1u, 1u}, {3u, 17u}}) {
    const tray::Image image = pattern(w, h);
    auto png = tray::encode_png(image);
    ASSERT_TRUE(png.ok()) << png.message();
    // Guards the fixed offsets below: 8 bytes of signature, 8 of chunk length and type, then 4
    // each for width and height put the bit depth at offset 24.
    ASSERT_GE(png->size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(png->begin(), png->begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    EXPECT_EQ((*png)[24], 8) << "bit depth";
    EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
    const Decoded back = decode(*png);
    EXPECT_EQ(back.width, static_cast<int>(w));
    EXPECT_EQ(back.height, static_cast<int>(h));
    EXPECT_EQ(back.channels, 4);
    EXPECT_EQ(back.rgba, image.rgba);
  }
}

TEST(TrayPng, RejectsPixelsThatDoNotFitTheSize) {
  tray::Image short_by_one = pattern(22, 22);
  short_by_one.rgba.pop_back();
  // The buffers of the last two cases match their sizes (0 and 8192 bytes), so the size limits
  // alone must reject them.
  const struct {
    tray::Image image;
    const char* message;
  } cases[] = {
      {short_by_one, "tray icon of 22x22 needs 1936 bytes of RGBA pixels, got 1935"},
      {{{}, 0, 0}, "tray icon size 0x0 is outside 1x1 to 1024x1024"},
      {{std::vector<uint8_t>(4 * 2048, 0), 2048, 1},
       "tray icon size 2048x1 is outside 1x1 to 1024x1024"},
  };
  for (const auto& c : cases) {
    auto png = tray::encode_png(c.image);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.message(), c.message);
  }
}

TEST(TrayPng, FileStemsFromIds) {
  EXPECT_EQ(tray::icon_file_stem("app-tray_1"), "app-tray_1");
  const std::string dotted = tray::icon_file_stem("com.example.tray");
  // Each dot becomes an underscore, and the replacement adds a dash and eight more characters: 16
  // + 1 + 8 = 25.
  EXPECT_EQ(dotted.substr(0, 17), "com_example_tray-");
  EXPECT_EQ(dotted.size(), 25u);
  // Ids that differ only where characters were replaced still get files of their own.
  EXPECT_NE(tray::icon_file_stem("a/b"), tray::icon_file_stem("a.b"));
  // The suffix must depend on the id alone, or one icon would change its file name between calls.
  EXPECT_EQ(tray::icon_file_stem("a/b"), tray::icon_file_stem("a/b"));
  EXPECT_EQ(tray::icon_file_stem("../x").find('/'), std::string::npos);
  EXPECT_EQ(tray::icon_file_stem("").substr(0, 5), "tray-");
}

class PrivateDir : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the template has to be a writable array and is copied to
  // base_ afterwards.
  void SetUp() override {
    char pattern[] = "/tmp/tray-dir-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + base_ + "'";  // our own temporary folder
    (void)std::system(cmd.c_str());
  }
  // Uses lstat, so a symlink reports its own mode and not its target's. A path that cannot be read
  // gives 0, which matches none of the expected modes.
  static mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  std::string base_;
};

TEST_F(PrivateDir, CreatesADirectoryOnlyTheUserCanOpen) {
  // With no umask to strip bits, 0700 can only come from the code under test. The mask is set back
  // before the first assertion, which could leave the test early.
  umask(0);
  auto dir = tray::private_dir("app-tray");
  umask(022);
  ASSERT_TRUE(dir.ok()) << dir.message();
  EXPECT_EQ(*dir, base_ + "/app-tray");
  EXPECT_EQ(mode_of(*dir), 0700u);
  // A second call accepts the directory it made.
  EXPECT_TRUE(tray::private_dir("app-tray").ok());

  auto path = tray::write_icon_png(*dir, "app.tray", pattern(22, 22));
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(*path, *dir + "/" + tray::icon_file_stem("app.tray") + ".png");
  // Under the 022 mask a file created with the usual 0666 would end up as 0644, so 0600 shows that
  // the mode is chosen on purpose.
  EXPECT_EQ(mode_of(*path), 0600u);
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(decode(bytes).rgba, pattern(22, 22).rgba);
}

TEST_F(PrivateDir, RefusesDirectoriesOthersCouldReach) {
  ASSERT_EQ(mkdir((base_ + "/open").c_str(), 0700), 0);
  // chmod ignores the umask, unlike mkdir, so the mode in the expected message is exact.
  chmod((base_ + "/open").c_str(), 0755);
  ASSERT_EQ(mkdir((base_ + "/real").c_str(), 0700), 0);
  // The target is a private directory that would pass by itself; the link must be refused for
  // being a link.
  ASSERT_EQ(symlink((base_ + "/real").c_str(), (base_ + "/link").c_str()), 0);
  std::ofstream(base_ + "/file") << "x";
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"open", "the directory " + base_ + "/open is open to other users (mode 0755)"},
      {"link", base_ + "/link is not a directory"},
      {"file", base_ + "/file is not a directory"},
      {"", "invalid directory name ``"},
      {"..", "invalid directory name `..`"},
      {"a/b", "invalid directory name `a/b`"},
  };
  for (const auto& c : cases) {
    auto dir = tray::private_dir(c.name);
    ASSERT_FALSE(dir.ok()) << c.name;
    EXPECT_EQ(dir.message(), c.message);
  }
  if (geteuid() == 0) {
    // Root can make a directory that belongs to someone else.
    ASSERT_EQ(mkdir((base_ + "/theirs").c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the one thing left to object to.
    ASSERT_EQ(chown((base_ + "/theirs").c_str(), 65534, 65534), 0);
    auto dir = tray::private_dir("theirs");
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.message(),
              "the directory " + base_ + "/theirs belongs to another user (uid 65534)");
  }
}

TEST_F(PrivateDir, FallsBackToTheCacheDirectory) {
  setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  auto dir = tray::private_dir("app-tray");
  ASSERT_TRUE(dir.ok()) << dir.message();
  // GLib keeps the first cache directory it works out in a process, so the expected path is asked
  // from GLib and not built from base_.
  EXPECT_EQ(*dir, std::string(g_get_user_cache_dir()) + "/app-tray");
  EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST(IndicatorLibrary, MissingLibraryGivesClearError) {
  // The first name does not exist and the second loads but lacks the symbol, so the message must
  // list both reasons in the order tried.
  auto api = tray::load_indicator({"libno-such-indicator.so.1", "libc.so.6"});
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(api.message(),
            "tray icons need the indicator library, which could not be loaded "
            "(libno-such-indicator.so.1: cannot open shared object file: No such file or "
            "directory; libc.so.6: no symbol app_indicator_new_with_path)");
}

TEST(IndicatorLibrary, OpensTheSystemLibrary) {
  auto api = tray::load_indicator(tray::default_indicator_libraries());
  if (!api.ok()) GTEST_SKIP() << api.message();
  EXPECT_NE(api->new_with_path, nullptr);
  EXPECT_NE(api->set_label, nullptr);
}

}  // namespace

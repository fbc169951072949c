// Copyright Tolvaro. What a relaunch runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process/process.h"

namespace {

namespace fs = std::filesystem;

// APPIMAGE set to a value (or unset) for the life of the guard.
class ImageVariable {
 public:
  explicit ImageVariable(const std::optional<std::string>& value) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive setenv or unsetenv. An unset variable leaves old_ empty, and the
    // destructor then unsets it again.
    if (const char* old = std::getenv("APPIMAGE")) old_ = old;
    if (value)
      setenv("APPIMAGE", value->c_str(), 1);
    else
      unsetenv("APPIMAGE");
  }
  ~ImageVariable() {
    if (old_)
      setenv("APPIMAGE", old_->c_str(), 1);
    else
      unsetenv("APPIMAGE");
  }

 private:
  std::optional<std::string> old_;
};

TEST(Relaunch, AnAppImageBuildRunsTheImageThatAppimageNames) {
  fs::path dir = fs::temp_directory_path() / ("relaunch-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string image = (dir / "Tolvaro.AppImage").string();
  const std::string plain = (dir / "plain").string();
  std::ofstream(image) << "#!/bin/sh\n";
  std::ofstream(plain) << "data";
  // Both files are regular and have absolute paths. chmod fixes their modes whatever the umask is,
  // so image has execute bits and plain has none.
  chmod(image.c_str(), 0755);
  chmod(plain.c_str(), 0644);
  // The answer expected when the variable is passed over, which is eight of the nine cases.
  const std::string self = "/proc/self/exe";
  struct Case {
    const char* bundle;
    std::optional<std::string> variable;
    std::string expected;
  } cases[] = {
      {"appimage", image, image},
      {"appimage", std::nullopt, self},
      {"appimage", "", self},
      {"appimage", "Tolvaro.AppImage", self},  // not absolute
      {"appimage", dir.string(), self},        // a directory
      {"appimage", plain, self},               // not executable
      {"appimage", (dir / "absent").string(), self},
      {"deb", image, self},  // only an AppImage build runs from its image
      {"", image, self},
  };
  for (const auto& c : cases) {
    // The guard lives for one round of the loop, so the variable is back at its earlier value
    // before the next case sets it.
    ImageVariable set(c.variable);
    EXPECT_EQ(platform::process::relaunch_path(c.bundle), c.expected)
        << c.bundle << " " << c.variable.value_or("(unset)");
  }
  fs::remove_all(dir);
}

}  // namespace

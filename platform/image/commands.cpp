// Copyright Tolvaro. The page commands of images.
#define G_LOG_DOMAIN "platform-image"

#include "platform/image/commands.h"

#include <array>
#include <charconv>

#include "platform/app/description.h"
#include "platform/resources/commands.h"
#include "platform/resources/readers.h"

namespace platform::image {
namespace {

using resources::answer;

// Pixels of the largest image taken, as the page sends them.
constexpr size_t kMaxListBytes = size_t(kMaxPixels) * 4;

// Shared last step of the commands that make an image: a failure passes through, and a success is
// stored under the calling web view's label, the same label find looks it up with.
Result<nlohmann::json> add(const ipc::Call& call, Result<std::shared_ptr<Image>> made) {
  if (!made) return made.error();
  return nlohmann::json(resources::table(call.app)->add(call.webview_label, std::move(*made)));
}

Result<nlohmann::json> on_new(const ipc::Call& call, const path::Environment&) {
  auto width = args::read_u32(call.command, "width", call.payload);
  if (!width) return width.error();
  auto height = args::read_u32(call.command, "height", call.payload);
  if (!height) return height.error();
  // The cap bounds the list at 67108864 bytes before the pixels are compared with the stated size;
  // from_rgba then demands exactly width * height * 4, so a 2x3 image needs 24.
  auto rgba = resources::read_byte_list(call, "rgba", kMaxListBytes);
  if (!rgba) return rgba.error();
  return add(call, from_rgba(std::move(*rgba), *width, *height));
}

// The cap here applies to the encoded file. A small file can unpack to many pixels, which decode
// limits separately.
Result<nlohmann::json> on_from_bytes(const ipc::Call& call, const path::Environment&) {
  auto bytes = resources::read_byte_list(call, "bytes", kMaxFileBytes);
  if (!bytes) return bytes.error();
  return add(call, decode(*bytes));
}

// The page chooses the path, but the permitted directories come from the application's identifier
// and `env`; load_file refuses a path outside them.
Result<nlohmann::json> on_from_path(const ipc::Call& call, const path::Environment& env) {
  auto file = args::read_string(call.command, "path", call.payload);
  if (!file) return file.error();
  return add(call,
             load_file(*file, path::application_dirs(call.app.description().identifier, env)));
}

Result<std::shared_ptr<Image>> find(const ipc::Call& call) {
  auto rid = resources::read_rid(call);
  if (!rid) return rid.error();
  return resources::table(call.app)->get<Image>(call.webview_label, *rid, "an image");
}

// The pixels as the JSON text of an array of numbers, written out directly: as a JSON value
// first, an image of the largest size would take a gigabyte for its 67108864 numbers.
std::string rgba_text(const std::vector<uint8_t>& rgba) {
  std::string text;
  // Each number takes at most three digits and a comma, plus the two brackets, so the text does
  // not reallocate as it grows. The bytes 255 and 0 reserve 10 characters and use 7, `[255,0]`.
  text.reserve(rgba.size() * 4 + 2);
  text += '[';
  char digits[4];
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i != 0) text += ',';
    // A byte has at most three digits, so the buffer of four suffices and `ec` needs no check.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, rgba[i]);
    text.append(digits, end);
  }
  text += ']';
  return text;
}

// Kept out of kRoutes because those handlers return a JSON value, while this one answers with
// finished text. It returns true on a rejection too, as the command was recognised and answered.
bool on_rgba(ipc::Call& call) {
  auto image = find(call);
  if (!image) {
    call.reply.reject(image.message());
  } else {
    call.reply.resolve_text(rgba_text((*image)->rgba()));
  }
  return true;
}

Result<nlohmann::json> on_size(const ipc::Call& call, const path::Environment&) {
  auto image = find(call);
  if (!image) return image.error();
  return nlohmann::json{{"width", (*image)->width()}, {"height", (*image)->height()}};
}

using Handler = Result<nlohmann::json> (*)(const ipc::Call&, const path::Environment&);
constexpr std::array<std::pair<std::string_view, Handler>, 4> kRoutes = {{
    {"new", on_new},
    {"from_bytes", on_from_bytes},
    {"from_path", on_from_path},
    {"size", on_size},
}};

}  // namespace

// The result says whether the command is known, not whether it succeeded: a handler's error still
// gives true. On false the call has not been answered here.
bool handle_command(ipc::Call& call, const path::Environment& env) {
  if (call.command == "rgba") return on_rgba(call);
  for (const auto& [name, handler] : kRoutes) {
    if (name == call.command) {
      answer(call, handler(call, env));
      return true;
    }
  }
  return false;
}

// There are three outcomes: an error for a bad member or rid, a null pointer inside a success when
// no image was named, and otherwise the image. Callers must test the pointer as well as the
// result.
Result<std::shared_ptr<const Image>> read_optional_image(const ipc::Call& call,
                                                         std::string_view key) {
  auto rid = resources::read_optional_u32(call, key);
  if (!rid) return rid.error();
  if (!*rid) return std::shared_ptr<const Image>();
  auto image = resources::table(call.app)->get<Image>(call.webview_label, **rid, "an image");
  if (!image) return image.error();
  // The caller shares ownership, so the pixels stay valid for it even after the table lets go of
  // the image.
  return std::shared_ptr<const Image>(std::move(*image));
}

}  // namespace platform::image

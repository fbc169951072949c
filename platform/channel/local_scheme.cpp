// Copyright Tolvaro. The local scheme: the embedded assets at <local_scheme>://localhost/.
#define G_LOG_DOMAIN "platform-ipc"

#include <array>
#include <string>

#include "platform/base/assets.h"
#include "platform/base/gobject_ptr.h"
#include "platform/channel/channel.h"
#include "platform/loop/main_queue.h"

namespace platform::channel {
namespace {

const char* mime_type(std::string_view key) {
  static const std::array<std::pair<std::string_view, const char*>, 16> table = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const auto& [suffix, type] : table) {
    if (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

void Channel::on_local(WebKitURISchemeRequest* request) {
  loop::assert_main_thread("local scheme");
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  std::optional<assets::FoundAsset> found;
  if (description_.assets) found = assets::find_local_asset(*description_.assets, path);
  if (!found) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset for the path %.*s",
                                int(path.size()), path.data()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto size = gint64(found->bytes.size());
  auto* data = new std::vector<uint8_t>(std::move(found->bytes));
  GBytesPtr gbytes(g_bytes_new_with_free_func(
      data->data(), data->size(),
      [](gpointer p) noexcept { delete static_cast<std::vector<uint8_t>*>(p); }, data));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), size, mime_type(found->key));
}

}  // namespace platform::channel

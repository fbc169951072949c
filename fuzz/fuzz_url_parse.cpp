// Copyright Tolvaro. Fuzz target: the URL parser, alone and against a base URL.
//
// Besides the sanitizers' findings, a parsed URL must serialise to a text that parses back to the
// same record and the same text: the program compares serialisations and origins, so a URL whose
// text changes when read again would be two addresses at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/url.h"

namespace {

using platform::url::Url;

void check_round_trip(const Url& url) {
  const std::string text = url.serialize();
  auto again = platform::url::parse(text);
  if (!again || again->serialize() != text || !(*again == url)) std::abort();
  // The getters and the origin must be computable for every URL.
  volatile size_t sink = url.origin().size() + url.pathname().size() + url.search().size() +
                         url.hash().size() + url.host_text().size();
  (void)sink;
}

const Url& base() {
  static const Url kBase = platform::url::parse("https://user:pw@h.example:8443/a/b/c?q#f").value();
  return kBase;
}

const Url& opaque_base() {
  static const Url kBase = platform::url::parse("sc:opaque?q").value();
  return kBase;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const Url* against : {static_cast<const Url*>(nullptr), &base(), &opaque_base()}) {
    auto url = platform::url::parse(input, against);
    if (url) check_round_trip(*url);
  }
  return 0;
}

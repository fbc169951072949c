// Copyright Tolvaro. Fuzz target: the host parser, for special URLs (domains with UTS 46, IPv4,
// IPv6) and for opaque hosts.
//
// A host that parses must parse again to itself: its serialised form is what the program
// compares.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bool opaque : {false, true}) {
    auto host = platform::url::parse_host(input, opaque);
    if (!host) continue;
    auto again = platform::url::parse_host(host->text, opaque);
    if (!again || !(*again == *host)) std::abort();
  }
  return 0;
}

// Copyright Tolvaro. Fuzz target: the host parser, for special URLs (domains with UTS 46, IPv4,
// IPv6) and for opaque hosts.
//
// A host that parses must parse again to itself: its serialised form is what the program
// compares. And the label-by-label UTS 46 conversion must decide every domain as ICU's ToASCII
// alone decides it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/url.h"
#include "platform/base/url_internal.h"

namespace {

void compare_with_reference(std::string_view domain) {
  using namespace platform::url::detail;
  if (!is_valid_utf8(domain) || is_ascii(domain)) return;
  std::string fast, reference;
  const Failure fast_failure = uts46_to_ascii(domain, fast);
  const Failure reference_failure = uts46_to_ascii_reference(domain, reference);
  if ((fast_failure == Failure::None) != (reference_failure == Failure::None)) std::abort();
  if (fast_failure == Failure::None && fast != reference) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare_with_reference(input);
  for (bool opaque : {false, true}) {
    auto host = platform::url::parse_host(input, opaque);
    if (!host) continue;
    auto again = platform::url::parse_host(host->text, opaque);
    if (!again || !(*again == *host)) std::abort();
  }
  return 0;
}

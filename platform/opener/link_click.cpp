// Copyright Tolvaro. The page script that sends link clicks to the opener instead of the web view.
#include "platform/opener/link_click.h"

#include "platform/base/json.h"

namespace platform::opener {
namespace {

// The listener sits on the window in the bubbling phase, so handlers on the link, its
// ancestors and the document have run before it and their preventDefault() is seen.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  if (window.top !== window.self) return;
  var globalName = @GLOBAL@;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node;
    }
    return null;
  }
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var link = linkOf(event);
    if (!link || !link.href) return;
    var blank = String(link.target).toLowerCase() === '_blank';
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (e) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    var api = window[globalName];
    if (!api || !api.core || typeof api.core.invoke !== 'function') return;
    event.preventDefault();
    Promise.resolve(api.core.invoke('plugin:opener|open_url', { url: url.href }))
        .catch(function () {});
  });
})();
)js";

}  // namespace

std::string link_click_script(std::string_view page_global_name) {
  std::string script(kScript);
  // The name goes in as a JSON string literal, which is also a valid JavaScript string.
  std::string literal = json::write_compact(nlohmann::json(std::string(page_global_name)));
  script.replace(script.find("@GLOBAL@"), 8, literal);
  return script;
}

}  // namespace platform::opener

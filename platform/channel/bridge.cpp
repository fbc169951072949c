// Copyright Tolvaro. The bridge script of the command channel's isolated world.
#include <string>

#include "platform/base/json.h"
#include "platform/channel/channel.h"

namespace platform::channel {
namespace {

// Runs at document start in the top frame, in the channel's isolated world, where no script of
// the page can reach it: the key and the handler stay in this closure. Everything it reads is
// this world's own (the page's changes to prototypes live in the main world only), and
// location.href and self.origin are read when the call comes, so the address is that of the
// document the call came from, not of one that has since replaced it.
//
// The calls come on a port: a detached element of the core bundle's, which it introduces as the
// related target of a hello event on the document. Listeners on the document and the window go
// when a page calls document.open(); those on a detached element stay.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var key = @KEY@;
  function onCall(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    event.preventDefault();
    var port = event.currentTarget;
    var end = detail.indexOf('\n');
    var id = end < 0 ? detail : detail.slice(0, end);
    var address = self.origin === 'null' ? '' : location.href;
    function answer(flag, text) {
      port.dispatchEvent(new CustomEvent(@REPLY@, {detail: id + '\n' + flag + text}));
    }
    handler.postMessage(key + '\n' + address + '\n' + detail).then(function (value) {
      answer('1', String(value));
    }, function (error) {
      answer('0', error && typeof error.message === 'string' ? error.message : '');
    });
  }
  // The page side introduces its port; listening twice on one port is listening once.
  document.addEventListener(@HELLO@, function (event) {
    var port = event.relatedTarget;
    if (!port || typeof port.addEventListener !== 'function') return;
    port.addEventListener(@CALL@, onCall);
    port.dispatchEvent(new CustomEvent(@READY@));
  });
  document.dispatchEvent(new CustomEvent(@READY@));
})();
)JS";

void put(std::string& text, std::string_view token, std::string_view value) {
  std::string literal = json::write_compact(std::string(value));
  for (size_t at; (at = text.find(token)) != std::string::npos;) {
    text.replace(at, token.size(), literal);
  }
}

}  // namespace

std::string bridge_script(std::string_view key, std::string_view handler) {
  std::string text(kTemplate);
  put(text, "@HANDLER@", handler);
  put(text, "@KEY@", key);
  put(text, "@CALL@", kCallEvent);
  put(text, "@REPLY@", kReplyEvent);
  put(text, "@HELLO@", kHelloEvent);
  put(text, "@READY@", kReadyEvent);
  return text;
}

}  // namespace platform::channel

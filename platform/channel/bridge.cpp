// Copyright Tolvaro. The bridge script of the command channel's isolated world.
#include <string>

#include "platform/base/json.h"
#include "platform/channel/channel.h"

namespace platform::channel {
namespace {

// Runs at document start in the top frame, in the channel's isolated world, where no script of
// the page can reach it: the key, the handler and the document's identity stay in this closure.
// Everything it reads is this world's own (the page's changes to prototypes live in the main
// world only), and location.href and self.origin are read when the call comes, so the address is
// that of the document the call came from, not of one that has since replaced it.
//
// The calls come on a port: a detached element of the core bundle's, which it introduces as the
// related target of a hello event on the document. Listeners on the document and the window go
// when a page calls document.open(); those on a detached element stay. The first port introduced
// is the bundle's (it says hello before any script of the page runs), and events for this
// document's listeners go to it.
//
// The document's identity is made here and goes with each of its calls; the event bus keeps it
// with every listener that the document registers, and each delivery names it. A delivery is
// evaluated in this world and handed on only when it names this document: one meant for a
// document that the web view showed before never reaches a script of the page.
//
// A text of the page that is not well-formed UTF-16 would reach the channel cut at its first lone
// surrogate (the engine's conversion to UTF-8 stops there). The bridge sends such a text with
// every lone surrogate replaced by U+FFFD and names the parts that held one, so that the channel
// refuses the call whole.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var key = @KEY@;
  var random = new Uint8Array(16);
  crypto.getRandomValues(random);
  var documentId = '';
  for (var i = 0; i < random.length; i++) documentId += (random[i] + 256).toString(16).slice(1);
  var events = null;
  // The parts of an ill-formed call text that hold a lone surrogate: its payload and its key.
  // A text too short to be read at all is refused as such.
  function illFormed(detail) {
    var a = detail.indexOf('\n');
    var b = a < 0 ? -1 : detail.indexOf('\n', a + 1);
    var c = b < 0 ? -1 : detail.indexOf('\n', b + 1);
    if (c < 0) return '';
    var parts = [];
    if (!detail.slice(b + 1, c).isWellFormed()) parts.push('payload');
    if (!detail.slice(c + 1).isWellFormed()) parts.push('key');
    return parts.join(',');
  }
  function onCall(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    event.preventDefault();
    var port = event.currentTarget;
    var end = detail.indexOf('\n');
    var id = end < 0 ? detail : detail.slice(0, end);
    var address = self.origin === 'null' ? '' : location.href;
    var faults = '';
    if (!detail.isWellFormed()) {
      faults = illFormed(detail);
      detail = detail.toWellFormed();
    }
    function answer(flag, text) {
      port.dispatchEvent(new CustomEvent(@REPLY@, {detail: id + '\n' + flag + text}));
    }
    var message = key + '\n' + documentId + '\n' + faults + '\n' + address + '\n' + detail;
    handler.postMessage(message).then(function (value) {
      answer('1', String(value));
    }, function (error) {
      answer('0', error && typeof error.message === 'string' ? error.message : '');
    });
  }
  // The page side introduces its port; listening twice on one port is listening once.
  document.addEventListener(@HELLO@, function (event) {
    var port = event.relatedTarget;
    if (!port || typeof port.addEventListener !== 'function') return;
    if (!events) events = port;
    port.addEventListener(@CALL@, onCall);
    port.dispatchEvent(new CustomEvent(@READY@));
  });
  // Called by the channel's deliveries, in this world only. The answer tells the channel whether
  // the web view still shows the document that the delivery names.
  Object.defineProperty(window, @DELIVER@, {value: function (target, detail) {
    if (target !== documentId) return false;
    if (events) events.dispatchEvent(new CustomEvent(@EVENT@, {detail: detail}));
    return true;
  }});
  document.dispatchEvent(new CustomEvent(@READY@));
})();
)JS";

void put(std::string& text, std::string_view token, std::string_view value) {
  std::string literal = json::write_compact(std::string(value));
  for (size_t at; (at = text.find(token)) != std::string::npos;) {
    text.replace(at, token.size(), literal);
  }
}

// `text` (UTF-8) as a script string literal, written straight into `out`: a big payload is copied
// once. Line terminators are legal in string literals, but escaped all the same.
void append_string_literal(std::string& out, std::string_view text) {
  static const char* digits = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (c == 0xe2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 &&
               (uint8_t(text[i + 2]) == 0xa8 || uint8_t(text[i + 2]) == 0xa9)) {
      out += uint8_t(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += char(c);
    }
  }
  out += '"';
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
  put(text, "@EVENT@", kEventEvent);
  put(text, "@DELIVER@", kDeliverFunction);
  return text;
}

std::string delivery_script(std::string_view document, std::string_view detail) {
  std::string fn = "window." + std::string(kDeliverFunction);
  std::string script;
  script.reserve(detail.size() + detail.size() / 8 + 128);
  script += fn + "?" + fn + "(";
  append_string_literal(script, document);
  script += ',';
  append_string_literal(script, detail);
  script += "):false";
  return script;
}

}  // namespace platform::channel

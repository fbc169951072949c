// Copyright Tolvaro. The link-click script's decisions, run in a JavaScript engine against a
// small stand-in for the page's window, links and events.
#include "platform/opener/link_click.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "platform/base/gobject_ptr.h"

namespace {

// Stand-ins for what the script uses of a page: window (with top and self), document.baseURI,
// link elements, URL (just the scheme) and the global object's core.invoke, which records.
constexpr const char* kPage = R"js(
var invoked = [];
var listeners = [];
function HTMLAnchorElement(href, target) { this.href = href; this.target = target || ''; }
function HTMLAreaElement() {}
function URL(href) {
  var m = /^([a-zA-Z][a-zA-Z0-9+.-]*:)/.exec(href);
  if (!m) throw new TypeError('Invalid URL');
  this.protocol = m[1].toLowerCase();
  this.href = href;
}
var document = { baseURI: 'https://app.example/' };
var window = {
  addEventListener: function (type, fn) { listeners.push([type, fn]); },
  'weird"name': { core: { invoke: function (cmd, args) {
    invoked.push(cmd + ' ' + args.url);
    return Promise.resolve(null);
  } } }
};
window.self = window;
window.top = window;
function click(link, o) {
  var stopped = false;
  var event = {
    defaultPrevented: !!o.prevented, button: o.button || 0, altKey: !!o.alt, metaKey: !!o.meta,
    ctrlKey: !!o.ctrl, shiftKey: !!o.shift,
    composedPath: function () { return [{}, link, document, window]; },
    preventDefault: function () { stopped = true; }
  };
  listeners.forEach(function (l) { if (l[0] === 'click') l[1](event); });
  return stopped;
}
)js";

// The engine holds all state of a test: the page's `listeners` array collects what the script
// registers through window.addEventListener, click() calls those listeners with a made-up event,
// and core.invoke appends to `invoked`. Tests drive this by evaluating code and comparing the
// results as text.
class LinkClickScript : public ::testing::Test {
 protected:
  // The page has to be loaded before the script, because the script looks at window and registers
  // its listeners while it loads. The name passed here holds a double quote and matches the window
  // property under which the page keeps core.invoke, so a click is recorded only if the script
  // quotes the name correctly in its source.
  void SetUp() override {
    context_ = platform::GObjectPtr<JSCContext>::adopt(jsc_context_new());
    eval(kPage);
    eval(platform::opener::link_click_script("weird\"name"));
  }
  // Gives the value as JavaScript converts it to a string, so true comes back as "true" and a
  // length of 0 as "0". A script exception is recorded as a test failure, but the caller carries
  // on with an empty string.
  std::string eval(const std::string& code) {
    auto value = platform::GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context_.get(), code.c_str(), static_cast<gssize>(code.size())));
    // The exception belongs to the context, so its message is read before the clear. Without the
    // clear, the next evaluation would report the same exception again.
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_.get());
      return {};
    }
    platform::GFreePtr<char> text(jsc_value_to_string(value.get()));
    return text ? text.get() : "";
  }
  platform::GObjectPtr<JSCContext> context_;
};

TEST_F(LinkClickScript, OpensOnlyUnhandledPrimaryClicksOnNewWindowLinksOfWebAndContactSchemes) {
  struct Case {
    const char* link;   // constructor arguments of the link
    const char* event;  // the click's options
    bool opened;
  };
  // The second row shows that the target is compared without regard to case, and the ctrl and
  // shift rows that these keys make a plain link count as a new-window link. The row with an empty
  // href must not raise either, since eval turns an exception into a failure.
  const Case cases[] = {
      {"'https://x.example/a', '_blank'", "{}", true},
      {"'http://x.example/', '_BLANK'", "{}", true},
      {"'mailto:a@x.example', '_blank'", "{}", true},
      {"'tel:+4912345', '_blank'", "{}", true},
      {"'https://x.example/'", "{ctrl: true}", true},
      {"'https://x.example/'", "{shift: true}", true},
      {"'https://x.example/'", "{}", false},
      {"'https://x.example/', '_self'", "{}", false},
      {"'https://x.example/', '_blank'", "{prevented: true}", false},
      {"'https://x.example/', '_blank'", "{button: 1}", false},
      {"'https://x.example/', '_blank'", "{alt: true}", false},
      {"'https://x.example/', '_blank'", "{meta: true}", false},
      {"'ftp://x.example/', '_blank'", "{}", false},
      {"'javascript:void 0', '_blank'", "{}", false},
      {"'', '_blank'", "{}", false},
  };
  for (const auto& c : cases) {
    eval("invoked = [];");
    // click() returns whether preventDefault was called, so an opened link must also have stopped
    // the page's own navigation, and a link left alone must not.
    std::string stopped =
        eval(std::string("click(new HTMLAnchorElement(") + c.link + "), " + c.event + ")");
    EXPECT_EQ(stopped, c.opened ? "true" : "false") << c.link << " " << c.event;
    std::string expected = c.opened ? "plugin:opener|open_url " : "";
    if (c.opened) expected += eval(std::string("new HTMLAnchorElement(") + c.link + ").href");
    EXPECT_EQ(eval("invoked.join('|')"), expected) << c.link << " " << c.event;
  }
}

TEST_F(LinkClickScript, ClicksOutsideLinksAndFramesAreLeftAlone) {
  // Ctrl would open a real link, but the path of this click holds a plain object instead of an
  // HTMLAnchorElement.
  EXPECT_EQ(eval("click({}, {ctrl: true})"), "false");
  EXPECT_EQ(eval("invoked.length"), "0");
  // In a frame (top is not the window itself) the script installs nothing.
  eval("listeners = []; window.top = {};");
  // The script runs a second time in the same context. The listener that SetUp installed was
  // dropped with the old array, so the length counts this run alone.
  eval(platform::opener::link_click_script("weird\"name"));
  EXPECT_EQ(eval("listeners.length"), "0");
}

}  // namespace

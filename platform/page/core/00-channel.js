// Page bundle: core, first part: the channel call that every core interface uses.
//
// The core bundle is this folder's parts in name order, put together at build time inside one
// function, so the parts share its scope: this part captures what they all use and defines
// `invoke` and the unpublished object `api`; each later part adds one read-only interface to
// `api`; the last part publishes it as the page's global object.
//
// Calls go to the command channel's bridge, which runs in an isolated script world of its own and
// holds the per-launch key there, out of reach of every script of the page. The two talk through
// DOM events on a port, a detached element of this bundle's (the names are the channel's,
// platform/channel/channel.h):
//   hello  on the document, page -> bridge, the port as related target; the bridge listens on the
//          port from then on and answers ready on it;
//   ready  on the document, bridge -> page: the bridge has started, so say hello (either script
//          may run first);
//   call   on the port, page -> bridge, "<id>\n<kind>\n<payload>\n<command>"; the bridge
//          cancels it;
//   reply  on the port, bridge -> page, "<id>\n<flag><JSON text>", flag "1" for a value, "0" for
//          a rejection;
//   event  on the port, bridge -> page, the JSON text of one delivery to this document's
//          listeners (10-event.js).
// The port's listeners survive a document.open() of the page, which drops those of the document.
// The payload is JSON text, or base64 of the raw bytes; neither holds a line break, so the command
// name, which may hold anything, comes last. Everything the bundle uses on the way of a call, an
// answer or an event (JSON, the string and event functions, Promise, timers) is captured here,
// before any script of the page can replace it, and called through `apply`; tables are objects
// without a prototype, so no replaced built-in sees what passes through them.
  if (Object.prototype.hasOwnProperty.call(window, '__PAGE_GLOBAL__')) return;

  var CALL = '__platform_call__';
  var REPLY = '__platform_reply__';
  var HELLO = '__platform_hello__';
  var READY = '__platform_ready__';
  var EVENT = '__platform_event__';
  var LIMIT = 16 * 1024 * 1024;
  var TOO_LARGE = "the call's arguments are larger than 16 MiB";
  var UNDELIVERED = 'the command channel could not deliver the call';
  var UNAVAILABLE = 'the command channel is not available in this page';
  var TOO_LARGE_MARK = {};

  var apply = Reflect.apply;
  var port = document.createElement('span');
  var fire = EventTarget.prototype.dispatchEvent.bind(port);
  var on = EventTarget.prototype.addEventListener.bind(port);
  var fireOnDocument = EventTarget.prototype.dispatchEvent.bind(document);
  var onDocument = EventTarget.prototype.addEventListener.bind(document);
  var detailGetter = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var EventCtor = CustomEvent;
  var MouseEventCtor = MouseEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8ArrayCtor = Uint8Array;
  var toBase64 = Uint8Array.prototype.toBase64;
  var btoa = window.btoa;
  var fromCharCode = String.fromCharCode;
  var PromiseCtor = Promise;
  var MapCtor = Map;
  var then = Promise.prototype.then;
  var create = Object.create;
  var isArray = Array.isArray;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var charAt = String.prototype.charAt;
  var setTimer = window.setTimeout;

  function resolved(value) {
    return new PromiseCtor(function (resolve) { resolve(value); });
  }
  function rejected(value) {
    return new PromiseCtor(function (resolve, reject) { reject(value); });
  }
  // Throws an error of a page callback on a later turn, as an uncaught error, so that one failing
  // callback neither stops the others nor hides its error.
  function report(error) {
    apply(setTimer, window, [function () { throw error; }, 0]);
  }

  // Bytes as standard base64, by the engine's own encoder where it has one.
  function base64(data) {
    var bytes = data instanceof ArrayBufferCtor ? new Uint8ArrayCtor(data)
        : new Uint8ArrayCtor(data.buffer, data.byteOffset, data.byteLength);
    if (toBase64) return apply(toBase64, bytes, []);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += apply(fromCharCode, null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // The call's text after its id: the payload kind, the payload and the command. The JSON text is
  // at least as many bytes as it has UTF-16 units, so a text longer than the limit is too large.
  function describe(command, args) {
    if (args instanceof ArrayBufferCtor || isView(args)) {
      if (args.byteLength > LIMIT) throw TOO_LARGE_MARK;
      return 'bytes\n' + base64(args) + '\n' + command;
    }
    var text = args === undefined ? '{}' : stringify(args);
    if (text === undefined) text = '';
    if (text.length > LIMIT) throw TOO_LARGE_MARK;
    return 'json\n' + text + '\n' + command;
  }

  // Calls in flight by id, each [resolve, reject]; calls made before the bridge said it is there.
  var pending = create(null);
  var waiting = [];
  var bridge = 0;  // 0: not heard of yet, 1: there, -1: absent from this page
  var nextId = 1;

  function settle(id, ok, value) {
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    entry[ok ? 0 : 1](value);
  }

  function send(id, detail) {
    if (fire(new EventCtor(CALL, {detail: detail, cancelable: true}))) {
      // Nobody took the call: too early, or the bridge is not there.
      if (bridge === 0) {
        waiting[waiting.length] = [id, detail];
        return;
      }
      return settle(id, false, bridge > 0 ? UNDELIVERED : UNAVAILABLE);
    }
    bridge = 1;
  }

  on(REPLY, function (event) {
    var detail = apply(detailGetter, event, []);
    if (typeof detail !== 'string') return;
    var end = apply(indexOf, detail, ['\n']);
    if (end < 0) return;
    var id = +apply(slice, detail, [0, end]);
    if (!pending[id]) return;
    var ok = apply(charAt, detail, [end + 1]) === '1';
    var value;
    try {
      value = parse(apply(slice, detail, [end + 2]));
    } catch (e) {
      return settle(id, false, UNDELIVERED);
    }
    settle(id, ok, value);
  });

  function flush(state) {
    if (bridge !== 0) return;
    bridge = state;
    var calls = waiting;
    waiting = [];
    for (var i = 0; i < calls.length; i++) send(calls[i][0], calls[i][1]);
  }
  function hello() { fireOnDocument(new MouseEventCtor(HELLO, {relatedTarget: port})); }
  on(READY, function () { flush(1); });
  onDocument(READY, hello);
  // Every script of the document's start has run by now; a bridge that has not answered by then
  // is not there, and the calls that wait for it fail.
  onDocument('DOMContentLoaded', function () { flush(-1); });
  hello();

  function invoke(command, args, options) {
    void options;  // no option has an effect at present
    if (bridge < 0) return rejected(UNAVAILABLE);
    var detail;
    try {
      detail = describe(command, args);
    } catch (e) {
      if (e === TOO_LARGE_MARK) return rejected(TOO_LARGE);
      return rejected('the arguments of ' + command + ' cannot be sent as JSON: ' + e);
    }
    var id = nextId++;
    var promise = new PromiseCtor(function (resolve, reject) {
      pending[id] = [resolve, reject];
    });
    send(id, id + '\n' + detail);
    return promise;
  }

  var api = {};
  defineProperty(api, 'core', {value: freeze({invoke: invoke}), enumerable: true});

// Page bundle: core. Defines the page's global object with the command call and the events.
//
// The command channel's bootstrap script runs just before this bundle and leaves the channel's
// scheme and per-launch key on a hidden global, which this bundle takes away at once, so the
// page's own scripts never see the key. Everything the bundle uses (fetch, JSON, Map) is
// captured here, before any script of the page can replace it, and every object that carries
// the key has no prototype, so no getter that a page adds to Object.prototype ever sees it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__PAGE_GLOBAL__')) return;

  var boot = window.__platform_ipc__;
  try {
    delete window.__platform_ipc__;
  } catch (e) {
    // Not configurable: leave it; it is read-only either way.
  }
  var fetchFn = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var isView = ArrayBuffer.isView;
  var PromiseCtor = Promise;
  var encodeURIComponent = window.encodeURIComponent;
  var MapCtor = Map;

  var base = boot ? boot.scheme + '://localhost/' : null;
  var create = Object.create;
  var jsonHeaders = create(null);
  var bytesHeaders = create(null);
  if (boot) {
    jsonHeaders[boot.keyHeader] = boot.key;
    jsonHeaders[boot.payloadHeader] = 'json';
    bytesHeaders[boot.keyHeader] = boot.key;
    bytesHeaders[boot.payloadHeader] = 'bytes';
  }
  // The two request descriptions are made once and reused: fetch reads them within the call,
  // so only the body changes between calls. Neither has a prototype (see above).
  var jsonInit = create(null);
  jsonInit.method = 'POST';
  jsonInit.headers = jsonHeaders;
  var bytesInit = create(null);
  bytesInit.method = 'POST';
  bytesInit.headers = bytesHeaders;

  function withExtraHeaders(extra, own) {
    var merged = create(null);
    for (var name in extra) merged[name] = String(extra[name]);
    for (var k in own) merged[k] = own[k];
    return merged;
  }

  function describe(command, args, options) {
    var bytes = args instanceof ArrayBuffer || isView(args);
    var init = bytes ? bytesInit : jsonInit;
    if (options && options.headers) {
      init = create(null);
      init.method = 'POST';
      init.headers = withExtraHeaders(options.headers, bytes ? bytesHeaders : jsonHeaders);
    }
    init.body = bytes ? args : (args === undefined ? '{}' : stringify(args));
    return init;
  }

  // The channel answers 200 with the value and 400 with the rejection, both as JSON. The
  // continuations are plain functions of the bundle, so a call allocates no closure of its own.
  function pass(value) { return value; }
  function fail(value) { throw value; }
  function settle(response) { return response.json().then(response.ok ? pass : fail); }
  function undelivered() { throw 'the command channel could not deliver the call'; }

  function invoke(command, args, options) {
    if (!boot) return PromiseCtor.reject('the command channel is not available in this page');
    var init;
    try {
      init = describe(command, args, options);
    } catch (e) {
      return PromiseCtor.reject('the arguments of ' + command + ' cannot be sent as JSON: ' + e);
    }
    var sent = fetchFn(base + encodeURIComponent(command), init);
    init.body = null;  // fetch has taken it; the shared description must not keep it alive
    return sent.then(settle, undelivered);
  }

  // Events. A listener's callback is registered here under a handler id before the channel
  // hears of it, so an event that comes right after the listen answer is never missed.
  var handlers = new MapCtor();
  var nextHandler = 1;

  function dispatch(name, payload, pairs) {
    for (var i = 0; i < pairs.length; i++) {
      var callback = handlers.get(pairs[i][1]);
      if (!callback) continue;
      try {
        callback({event: name, id: pairs[i][0], payload: payload});
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    }
  }
  defineProperty(window, '__platform_dispatch__', {value: dispatch});

  function listen(name, callback) {
    var handler = nextHandler++;
    handlers.set(handler, callback);
    return invoke('plugin:event|listen', {event: name, handler: handler}).then(function (id) {
      var done = false;
      return function unlisten() {
        handlers.delete(handler);
        if (done) return PromiseCtor.resolve();
        done = true;
        return invoke('plugin:event|unlisten', {event: name, eventId: id});
      };
    }, function (error) {
      handlers.delete(handler);
      throw error;
    });
  }

  function once(name, callback) {
    var unlisten = null;
    var fired = false;
    return listen(name, function (event) {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      callback(event);
    }).then(function (u) {
      unlisten = u;
      if (fired) u();
      return u;
    });
  }

  function emit(name, payload) {
    return invoke('plugin:event|emit', {event: name, payload: payload === undefined ? null : payload});
  }

  function emitTo(target, name, payload) {
    return invoke('plugin:event|emit_to',
                  {target: target, event: name, payload: payload === undefined ? null : payload});
  }

  var api = {};
  defineProperty(api, 'core', {value: freeze({invoke: invoke}), enumerable: true});
  defineProperty(api, 'event', {
    value: freeze({listen: listen, once: once, emit: emit, emitTo: emitTo}),
    enumerable: true,
  });
  // The service bundles that follow add their read-only properties to this object.
  defineProperty(window, '__PAGE_GLOBAL__', {value: api, enumerable: true});
})();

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
  var urls = new MapCtor();  // command key -> channel address, encoded once

  function channelUrl(command) {
    var url = urls.get(command);
    if (url === undefined) {
      url = base + encodeURIComponent(command);
      if (urls.size < 256) urls.set(command, url);
    }
    return url;
  }

  function settle(response) {
    // The channel answers 200 with the value and 400 with the rejection, both as JSON.
    return response.json().then(function (value) {
      if (response.ok) return value;
      throw value;
    });
  }

  function undelivered() {
    throw 'the command channel could not deliver the call';
  }

  function withExtraHeaders(extra, own) {
    var merged = create(null);
    for (var name in extra) merged[name] = String(extra[name]);
    for (var k in own) merged[k] = own[k];
    return merged;
  }

  function invoke(command, args, options) {
    if (!boot) return PromiseCtor.reject('the command channel is not available in this page');
    var bytes = args instanceof ArrayBuffer || isView(args);
    var body;
    try {
      body = bytes ? args : (args === undefined ? '{}' : stringify(args));
    } catch (e) {
      return PromiseCtor.reject('the arguments of ' + command + ' cannot be sent as JSON: ' + e);
    }
    var headers = bytes ? bytesHeaders : jsonHeaders;
    if (options && options.headers) headers = withExtraHeaders(options.headers, headers);
    var init = create(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    return fetchFn(channelUrl(String(command)), init).then(settle, undelivered);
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

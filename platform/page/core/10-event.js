// Page bundle: core, the events interface (`event`).
  // Events. A listener's callback is registered here under a handler id before the channel
  // hears of it, so an event that comes right after the listen answer is never missed. Each
  // handler keeps the event name it listens to: a delivery meant for an earlier document of this
  // web view (sent just before a navigation) names that document's handler ids, which this
  // document numbers afresh, and must not reach a callback of another event.
  var handlers = new MapCtor();
  var nextHandler = 1;

  function dispatch(name, payload, pairs) {
    for (var i = 0; i < pairs.length; i++) {
      var entry = handlers.get(pairs[i][1]);
      if (!entry || entry[0] !== name) continue;
      var callback = entry[1];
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
    handlers.set(handler, [name, callback]);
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

  defineProperty(api, 'event', {
    value: freeze({listen: listen, once: once, emit: emit, emitTo: emitTo}),
    enumerable: true,
  });

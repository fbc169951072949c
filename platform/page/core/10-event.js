// Page bundle: core, the events interface (`event`).
  // Events. A listener's callback is registered here under a handler id before the channel
  // hears of it, so an event that comes right after the listen answer is never missed. The
  // channel keeps each listener with this document's identity, and its bridge hands a delivery to
  // this port only when the delivery names this document: events meant for a document that this
  // web view showed before never reach this one. Each handler also keeps the event name it
  // listens to, so that a delivery reaches only callbacks of its own event.
  var handlers = create(null);
  var nextHandler = 1;

  // One delivery: [name, [[listener id, handler id], ...], payload], read with the captured
  // reader only; its arrays are the reader's own, so no replaced built-in takes part.
  on(EVENT, function (event) {
    var detail = apply(detailGetter, event, []);
    if (typeof detail !== 'string') return;
    var delivery;
    try {
      delivery = parse(detail);
    } catch (e) {
      return;
    }
    if (!isArray(delivery) || delivery.length !== 3 || !isArray(delivery[1])) return;
    var name = delivery[0];
    var pairs = delivery[1];
    for (var i = 0; i < pairs.length; i++) {
      var pair = pairs[i];
      if (!isArray(pair) || pair.length !== 2 || typeof pair[1] !== 'number') continue;
      var entry = handlers[pair[1]];
      if (!entry || entry[0] !== name) continue;
      var callback = entry[1];
      try {
        callback({event: name, id: pair[0], payload: delivery[2]});
      } catch (e) {
        report(e);
      }
    }
  });

  function listen(name, callback) {
    var handler = nextHandler++;
    handlers[handler] = [name, callback];
    var listening = invoke('plugin:event|listen', {event: name, handler: handler});
    return apply(then, listening, [function (id) {
      var done = false;
      return function unlisten() {
        delete handlers[handler];
        if (done) return resolved();
        done = true;
        return invoke('plugin:event|unlisten', {event: name, eventId: id});
      };
    }, function (error) {
      delete handlers[handler];
      throw error;
    }]);
  }

  function once(name, callback) {
    var unlisten = null;
    var fired = false;
    return apply(then, listen(name, function (event) {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      callback(event);
    }), [function (u) {
      unlisten = u;
      if (fired) u();
      return u;
    }]);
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

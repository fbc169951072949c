// Page bundle: core, the resource table (`resources`) and the objects that stand for its entries.
  function closeResource(rid) { return invoke('plugin:resources|close', {rid: rid}); }

  // The page's object for the native object `rid`: `methods`, the `rid` and `close()`, frozen.
  // The earlier parts call it when a command answers, after this part has run.
  function resourceObject(rid, methods) {
    defineProperty(methods, 'rid', {value: rid, enumerable: true});
    defineProperty(methods, 'close', {value: function () { return closeResource(rid); },
                                      enumerable: true});
    return freeze(methods);
  }

  defineProperty(api, 'resources', {value: freeze({close: closeResource}), enumerable: true});

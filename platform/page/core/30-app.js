// Page bundle: core, the application interface (`app`).
  // Application events come from a phone's system; this desktop raises none, so a callback is
  // kept here under its listener id and never called.
  var appListeners = new MapCtor();
  var nextAppHandler = 1;

  function appCall(name) {
    return function () { return invoke('plugin:app|' + name, {}); };
  }

  function registerListener(event, callback) {
    var handler = nextAppHandler++;
    return invoke('plugin:app|register_listener', {event: event, handler: handler})
        .then(function (id) {
          appListeners.set(id, callback);
          return id;
        });
  }

  function removeListener(event, id) {
    return invoke('plugin:app|remove_listener', {event: event, id: id}).then(function (value) {
      appListeners.delete(id);
      return value;
    });
  }

  defineProperty(api, 'app', {
    value: freeze({
      version: appCall('version'),
      name: appCall('name'),
      identifier: appCall('identifier'),
      platformVersion: appCall('platform_version'),
      bundleType: appCall('bundle_type'),
      registerListener: registerListener,
      removeListener: removeListener,
    }),
    enumerable: true,
  });

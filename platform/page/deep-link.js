// Page bundle: deep links. Adds the read-only property "deepLink" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'deepLink')) return;
  var invoke = api.core.invoke;
  var events = api.event;
  Object.defineProperty(api, 'deepLink', {
    enumerable: true,
    value: Object.freeze({
      getCurrent: function () { return invoke('plugin:deep-link|get_current', {}); },
      isRegistered: function (protocol) {
        return invoke('plugin:deep-link|is_registered', {protocol: protocol});
      },
      register: function (protocol) {
        return invoke('plugin:deep-link|register', {protocol: protocol});
      },
      unregister: function (protocol) {
        return invoke('plugin:deep-link|unregister', {protocol: protocol});
      },
      // Calls back with the list of addresses of every "deep-link://new-url" event.
      onOpenUrl: function (callback) {
        return events.listen('deep-link://new-url', function (event) { callback(event.payload); });
      },
    }),
  });
})();

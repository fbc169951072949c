// Page bundle: launch at login. Adds the read-only property "autostart" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'autostart')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'autostart', {
    enumerable: true,
    value: Object.freeze({
      enable: function () { return invoke('plugin:autostart|enable', {}); },
      disable: function () { return invoke('plugin:autostart|disable', {}); },
      isEnabled: function () { return invoke('plugin:autostart|is_enabled', {}); },
    }),
  });
})();

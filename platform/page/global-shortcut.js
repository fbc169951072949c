// Page bundle: global shortcuts. Adds the read-only property "globalShortcut" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'globalShortcut')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'globalShortcut', {
    enumerable: true,
    value: Object.freeze({
      register: function (shortcut) {
        return invoke('plugin:global-shortcut|register', {shortcut: shortcut});
      },
      registerAll: function (shortcuts) {
        return invoke('plugin:global-shortcut|register_all', {shortcuts: shortcuts});
      },
      unregister: function (shortcut) {
        return invoke('plugin:global-shortcut|unregister', {shortcut: shortcut});
      },
      unregisterAll: function () { return invoke('plugin:global-shortcut|unregister_all', {}); },
      isRegistered: function (shortcut) {
        return invoke('plugin:global-shortcut|is_registered', {shortcut: shortcut});
      },
    }),
  });
})();

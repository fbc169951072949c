// Page bundle: updates. Adds the read-only property "updater" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: function (options) { return invoke('plugin:updater|check', options || {}); },
      download: function (options) { return invoke('plugin:updater|download', options || {}); },
      install: function (options) { return invoke('plugin:updater|install', options || {}); },
      downloadAndInstall: function (options) {
        return invoke('plugin:updater|download_and_install', options || {});
      },
    }),
  });
})();

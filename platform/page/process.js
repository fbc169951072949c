// Page bundle: process control. Adds the read-only property "process" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'process')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'process', {
    enumerable: true,
    value: Object.freeze({
      exit: function (code) { return invoke('plugin:process|exit', {code: code === undefined ? 0 : code}); },
      relaunch: function () { return invoke('plugin:process|restart', {}); },
    }),
  });
})();

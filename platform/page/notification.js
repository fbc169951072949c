// Page bundle: desktop notifications. Adds the read-only property "notification" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'notification')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'notification', {
    enumerable: true,
    value: Object.freeze({
      isPermissionGranted: function () {
        return invoke('plugin:notification|is_permission_granted', {});
      },
      requestPermission: function () {
        return invoke('plugin:notification|request_permission', {});
      },
      // options: {title, body, icon?, sound?}; a bare string is the title.
      notify: function (options) {
        var o = typeof options === 'string' ? {title: options} : options;
        return invoke('plugin:notification|notify', {options: o});
      },
      sendNotification: function (options) {
        var o = typeof options === 'string' ? {title: options} : options;
        return invoke('plugin:notification|notify', {options: o});
      },
    }),
  });
})();

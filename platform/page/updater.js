// Page bundle: updates. Adds the read-only property "updater" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;
  var invoke = api.core.invoke;
  var listen = api.event.listen;
  var PROGRESS = 'updater://download';

  // Runs a download command; `onEvent` (optional) gets each progress payload of this page:
  // {event: 'started', contentLength}, {event: 'progress', chunkLength}, {event: 'finished'}.
  function withProgress(command, onEvent) {
    if (typeof onEvent !== 'function') return invoke(command, {});
    return listen(PROGRESS, function (e) { onEvent(e.payload); }).then(function (unlisten) {
      return invoke(command, {}).then(function (value) {
        unlisten();
        return value;
      }, function (error) {
        unlisten();
        throw error;
      });
    });
  }

  Object.defineProperty(api, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: function (options) { return invoke('plugin:updater|check', options || {}); },
      download: function (onEvent) { return withProgress('plugin:updater|download', onEvent); },
      install: function () { return invoke('plugin:updater|install', {}); },
      downloadAndInstall: function (onEvent) {
        return withProgress('plugin:updater|download_and_install', onEvent);
      },
    }),
  });
})();

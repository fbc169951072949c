// Page bundle: URL opener. Adds the read-only property "opener" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'opener')) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return invoke('plugin:opener|open_url', {url: url, with: openWith === undefined ? null : openWith});
      },
      openPath: function (path, openWith) {
        return invoke('plugin:opener|open_path', {path: path, with: openWith === undefined ? null : openWith});
      },
      revealItemInDir: function (path) {
        return invoke('plugin:opener|reveal_item_in_dir', {path: path});
      },
    }),
  });
})();

// Page bundle: core, the web views interface (`webview`).
  // Each window holds one web view of the same label. As with windows, the object of
  // getCurrent() acts on the calling web view.
  function webviewCall(label, command) {
    return invoke('plugin:webview|' + command, label === null ? {} : {label: label});
  }

  function makeWebview(label, windowLabel) {
    var target = label;
    return freeze({
      label: label === null ? ownLabel : label,
      windowLabel: label === null ? ownLabel : windowLabel,
      webviewPosition: function () { return webviewCall(target, 'webview_position'); },
      webviewSize: function () { return webviewCall(target, 'webview_size'); },
      internalToggleDevtools: function () {
        return webviewCall(target, 'internal_toggle_devtools');
      },
    });
  }

  var currentWebview = makeWebview(null, null);

  function getAllWebviews() {
    return webviewCall(null, 'get_all_webviews').then(function (views) {
      var list = [];
      for (var i = 0; i < views.length; i++) {
        list[i] = makeWebview(views[i].label, views[i].windowLabel);
      }
      return list;
    });
  }

  defineProperty(api, 'webview', {
    value: freeze({
      getCurrent: function () { return currentWebview; },
      getAllWebviews: getAllWebviews,
    }),
    enumerable: true,
  });

// Page bundle: core, the windows interface (`window`).
  // A window object sends each of its commands with the window's label, so it acts on that
  // window; the one of getCurrent() sends none and acts on the calling window. The program
  // names each web view's window in a property that this part takes away before the page sees it.
  var ownLabel = typeof window.__platform_label__ === 'string' ? window.__platform_label__ : null;
  delete window.__platform_label__;

  function windowCall(label, command, args) {
    var payload = args || {};
    if (label !== null) payload.label = label;
    return invoke('plugin:window|' + command, payload);
  }

  // The names of the commands that take no argument but the label, as the methods call them.
  var WINDOW_QUERIES = [
    ['availableMonitors', 'available_monitors'], ['center', 'center'], ['close', 'close'],
    ['currentMonitor', 'current_monitor'], ['cursorPosition', 'cursor_position'],
    ['hide', 'hide'], ['innerPosition', 'inner_position'], ['innerSize', 'inner_size'],
    ['internalToggleMaximize', 'internal_toggle_maximize'],
    ['isAlwaysOnTop', 'is_always_on_top'], ['isClosable', 'is_closable'],
    ['isDecorated', 'is_decorated'], ['isEnabled', 'is_enabled'], ['isFocused', 'is_focused'],
    ['isFullscreen', 'is_fullscreen'], ['isMaximizable', 'is_maximizable'],
    ['isMaximized', 'is_maximized'], ['isMinimizable', 'is_minimizable'],
    ['isMinimized', 'is_minimized'], ['isResizable', 'is_resizable'],
    ['isVisible', 'is_visible'], ['maximize', 'maximize'], ['minimize', 'minimize'],
    ['outerPosition', 'outer_position'], ['outerSize', 'outer_size'],
    ['primaryMonitor', 'primary_monitor'], ['scaleFactor', 'scale_factor'],
    ['setFocus', 'set_focus'], ['show', 'show'], ['startDragging', 'start_dragging'],
    ['theme', 'theme'], ['title', 'title'], ['unmaximize', 'unmaximize'],
    ['unminimize', 'unminimize'],
  ];

  function pixels(value, first, second) {
    var v = value || {};
    var out = {unit: v.unit};
    out[first] = v[first];
    out[second] = v[second];
    return out;
  }

  function makeWindow(label) {
    var target = label;  // null: the calling window
    var w = {label: label === null ? ownLabel : label};
    for (var i = 0; i < WINDOW_QUERIES.length; i++) {
      (function (name, command) {
        w[name] = function () { return windowCall(target, command); };
      })(WINDOW_QUERIES[i][0], WINDOW_QUERIES[i][1]);
    }
    w.monitorFromPoint = function (point) {
      return windowCall(target, 'monitor_from_point', pixels(point, 'x', 'y'));
    };
    w.setPosition = function (position) {
      return windowCall(target, 'set_position', pixels(position, 'x', 'y'));
    };
    w.setSize = function (size) {
      return windowCall(target, 'set_size', pixels(size, 'width', 'height'));
    };
    w.setTitle = function (title) { return windowCall(target, 'set_title', {title: title}); };
    w.setBadgeCount = function (count) {
      return windowCall(target, 'set_badge_count', {count: count === undefined ? null : count});
    };
    w.setBadgeLabel = function (text) {
      return windowCall(target, 'set_badge_label', {text: text === undefined ? null : text});
    };
    return freeze(w);
  }

  var currentWindow = makeWindow(null);

  function getAllWindows() {
    return windowCall(null, 'get_all_windows').then(function (labels) {
      var list = [];
      for (var i = 0; i < labels.length; i++) list[i] = makeWindow(labels[i]);
      return list;
    });
  }

  function getByLabel(label) {
    return windowCall(null, 'get_all_windows').then(function (labels) {
      for (var i = 0; i < labels.length; i++) {
        if (labels[i] === label) return makeWindow(label);
      }
      return null;
    });
  }

  defineProperty(api, 'window', {
    value: freeze({
      getCurrent: function () { return currentWindow; },
      getAllWindows: getAllWindows,
      getByLabel: getByLabel,
    }),
    enumerable: true,
  });

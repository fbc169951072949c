// Page bundle: core, tray icons (`tray`).
  function trayObject(entry) {
    var rid = entry.rid;
    function call(command, args) {
      args = args || {};
      args.rid = rid;
      return invoke('plugin:tray|' + command, args);
    }
    function orNull(value) { return value === undefined ? null : value; }
    var methods = {
      setIcon: function (icon) { return call('set_icon', {icon: icon ? ridOf(icon) : null}); },
      setMenu: function (menu) { return call('set_menu', {menu: menu ? ridOf(menu) : null}); },
      setTooltip: function (tooltip) { return call('set_tooltip', {tooltip: orNull(tooltip)}); },
      setTitle: function (title) { return call('set_title', {title: orNull(title)}); },
      setVisible: function (visible) { return call('set_visible', {visible: visible}); },
      setTempDirPath: function (path) { return call('set_temp_dir_path', {path: orNull(path)}); },
      setIconAsTemplate: function (asTemplate) {
        return call('set_icon_as_template', {asTemplate: asTemplate});
      },
      setShowMenuOnLeftClick: function (onLeftClick) {
        return call('set_show_menu_on_left_click', {onLeftClick: onLeftClick});
      },
    };
    defineProperty(methods, 'id', {value: entry.id, enumerable: true});
    return resourceObject(rid, methods);
  }

  // options: {id, icon (an image object or its rid), menu (a menu object or its rid), tooltip,
  // title, showMenuOnLeftClick, iconAsTemplate, tempDirPath, action (called with the icon's
  // pointer events, on desktops that report them)}.
  function newTray(options) {
    options = options || {};
    var action = options.action;
    var ready = typeof action === 'function'
        ? listen('tray://event', function (event) {
            if (event.payload.id === options.id || event.payload.id === made) action(event.payload);
          }) : PromiseCtor.resolve();
    var made = null;
    return ready.then(function () {
      return invoke('plugin:tray|new', {
        id: options.id === undefined ? null : options.id,
        icon: options.icon ? ridOf(options.icon) : null,
        menu: options.menu ? ridOf(options.menu) : null,
        tooltip: options.tooltip === undefined ? null : options.tooltip,
        title: options.title === undefined ? null : options.title,
        showMenuOnLeftClick: options.showMenuOnLeftClick === undefined
            ? null : options.showMenuOnLeftClick,
        iconAsTemplate: options.iconAsTemplate === undefined ? null : options.iconAsTemplate,
        tempDirPath: options.tempDirPath === undefined ? null : options.tempDirPath,
      });
    }).then(function (entry) {
      made = entry.id;
      return trayObject(entry);
    });
  }

  defineProperty(api, 'tray', {
    value: freeze({
      new: newTray,
      getById: function (id) {
        return invoke('plugin:tray|get_by_id', {id: id}).then(function (entry) {
          return entry === null ? null : trayObject(entry);
        });
      },
      removeById: function (id) { return invoke('plugin:tray|remove_by_id', {id: id}); },
    }),
    enumerable: true,
  });

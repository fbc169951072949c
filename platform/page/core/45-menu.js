// Page bundle: core, menus (`menu`).
  // A chosen entry of this page's menus comes as the event menu://selected with {id, rid,
  // checked}; the entry's `action` is kept here by rid and called with that payload.
  var menuActions = new MapCtor();
  var menuListening = null;

  function listenToMenus() {
    if (!menuListening) {
      menuListening = listen('menu://selected', function (event) {
        var action = menuActions.get(event.payload.rid);
        if (action) action(event.payload);
      });
    }
    return menuListening;
  }

  function menuCall(command, rid, args) {
    args = args || {};
    args.rid = rid;
    return invoke('plugin:menu|' + command, args);
  }

  // The rid of an entry given as one of these objects, or as a rid.
  function ridOf(value) {
    return value !== null && typeof value === 'object' ? value.rid : value;
  }

  // Entries as rids; an options object is made into an entry first.
  function entryRids(items) {
    if (!isArray(items)) items = [items];
    var made = [];
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      made[i] = item !== null && typeof item === 'object' && !('rid' in item)
          ? newMenuObject(item).then(ridOf) : PromiseCtor.resolve(ridOf(item));
    }
    return PromiseCtor.all(made);
  }

  function menuObject(entry) {
    var rid = entry.rid;
    function call(command, args) { return menuCall(command, rid, args); }
    function entries(command, items, extra) {
      return entryRids(items).then(function (rids) {
        extra = extra || {};
        extra.items = rids;
        return call(command, extra);
      });
    }
    function wrap(found) { return found === null ? null : menuObject(found); }
    function wrapAll(found) {
      var out = [];
      for (var i = 0; i < found.length; i++) out[i] = menuObject(found[i]);
      return out;
    }
    var methods = {
      append: function (items) { return entries('append', items); },
      prepend: function (items) { return entries('prepend', items); },
      insert: function (items, position) {
        return entries('insert', items, {position: position});
      },
      remove: function (item) { return call('remove', {item: ridOf(item)}); },
      removeAt: function (position) {
        return call('remove_at', {position: position}).then(wrap);
      },
      items: function () { return call('items').then(wrapAll); },
      get: function (id) { return call('get', {id: id}).then(wrap); },
      popup: function (at, label) {
        return call('popup', {at: at === undefined ? null : at,
                              label: label === undefined ? null : label});
      },
      setAsAppMenu: function () { return call('set_as_app_menu'); },
      setAsWindowMenu: function (label) {
        return call('set_as_window_menu', {label: label === undefined ? null : label});
      },
      setAsWindowsMenuForNsapp: function () { return call('set_as_windows_menu_for_nsapp'); },
      setAsHelpMenuForNsapp: function () { return call('set_as_help_menu_for_nsapp'); },
      text: function () { return call('text'); },
      setText: function (text) { return call('set_text', {text: text}); },
      isEnabled: function () { return call('is_enabled'); },
      setEnabled: function (enabled) { return call('set_enabled', {enabled: enabled}); },
      setAccelerator: function (accelerator) {
        return call('set_accelerator', {accelerator: accelerator === undefined ? null : accelerator});
      },
      isChecked: function () { return call('is_checked'); },
      setChecked: function (checked) { return call('set_checked', {checked: checked}); },
      setIcon: function (icon) {
        return call('set_icon', {icon: icon === undefined || icon === null ? null : ridOf(icon)});
      },
    };
    defineProperty(methods, 'id', {value: entry.id, enumerable: true});
    defineProperty(methods, 'kind', {value: entry.kind, enumerable: true});
    return resourceObject(rid, methods);
  }

  // options: {kind ('menu' when left out), id, text, enabled, accelerator, checked, icon (an
  // image object or its rid), item (a predefined entry's name), items (entries, or options to
  // make them from), action (called when the entry is chosen)}.
  function newMenuObject(options) {
    options = options || {};
    var action = options.action;
    var ready = typeof action === 'function' ? listenToMenus() : PromiseCtor.resolve();
    var items = options.items === undefined || options.items === null
        ? PromiseCtor.resolve(null) : entryRids(options.items);
    return PromiseCtor.all([ready, items]).then(function (done) {
      var args = {
        kind: options.kind === undefined ? 'menu' : options.kind,
        id: options.id === undefined ? null : options.id,
        text: options.text === undefined ? null : options.text,
        enabled: options.enabled === undefined ? null : options.enabled,
        accelerator: options.accelerator === undefined ? null : options.accelerator,
        checked: options.checked === undefined ? null : options.checked,
        icon: options.icon === undefined || options.icon === null ? null : ridOf(options.icon),
        item: options.item === undefined ? null : options.item,
        items: done[1],
      };
      return invoke('plugin:menu|new', args);
    }).then(function (entry) {
      if (typeof action === 'function') menuActions.set(entry.rid, action);
      return menuObject(entry);
    });
  }

  defineProperty(api, 'menu', {
    value: freeze({
      new: newMenuObject,
      createDefault: function () {
        return invoke('plugin:menu|create_default', {}).then(menuObject);
      },
    }),
    enumerable: true,
  });

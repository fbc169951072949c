// Page bundle: desktop notifications. Adds the read-only property "notification" to the page's global object.
(function () {
  'use strict';
  var api = window.__PAGE_GLOBAL__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'notification')) return;
  var invoke = api.core.invoke;
  var listen = api.event.listen;
  // Captured now, before any script of the page can replace them.
  var isArray = Array.isArray;
  var DateCtor = Date;
  var getTime = Date.prototype.getTime;
  var apply = Reflect.apply;
  var assign = Object.assign;
  var freeze = Object.freeze;

  // A notification record as the program reads it: a bare string is the title, and a Date as
  // the schedule's `at` becomes its milliseconds since the epoch.
  function record(options) {
    if (typeof options === 'string') return {title: options};
    if (!options || typeof options !== 'object') return options;
    var schedule = options.schedule;
    if (schedule && schedule.at instanceof DateCtor) {
      return assign({}, options, {schedule: assign({}, schedule, {at: apply(getTime, schedule.at, [])})});
    }
    return options;
  }

  // Ids as numbers: each element may be the id or a record with one (as getActive lists them).
  function ids(list) {
    if (!isArray(list)) return list;
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      out[i] = item !== null && typeof item === 'object' ? item.id : item;
    }
    return out;
  }

  function notify(options) {
    return invoke('plugin:notification|notify', {options: record(options)});
  }

  Object.defineProperty(api, 'notification', {
    enumerable: true,
    value: freeze({
      isPermissionGranted: function () {
        return invoke('plugin:notification|is_permission_granted', {});
      },
      requestPermission: function () {
        return invoke('plugin:notification|request_permission', {});
      },
      permissionState: function () {
        return invoke('plugin:notification|permission_state', {});
      },
      checkPermissions: function () {
        return invoke('plugin:notification|check_permissions', {});
      },
      // options: {title, body?, icon?, sound?, id?, channelId?, actionTypeId?, schedule?}.
      notify: notify,
      sendNotification: notify,
      // As notify, answering the notification's id.
      show: function (options) {
        return invoke('plugin:notification|show', {options: record(options)});
      },
      batch: function (notifications) {
        var list = notifications;
        if (isArray(notifications)) {
          list = [];
          for (var i = 0; i < notifications.length; i++) list[i] = record(notifications[i]);
        }
        return invoke('plugin:notification|batch', {notifications: list});
      },
      cancel: function (list) {
        return invoke('plugin:notification|cancel', {notifications: ids(list)});
      },
      getPending: function () {
        return invoke('plugin:notification|get_pending', {});
      },
      getActive: function () {
        return invoke('plugin:notification|get_active', {});
      },
      removeActive: function (list) {
        return invoke('plugin:notification|remove_active', {notifications: ids(list)});
      },
      // types: [{id, actions: [{id, title}]}].
      registerActionTypes: function (types) {
        return invoke('plugin:notification|register_action_types', {types: types});
      },
      // event: "action" ({id, actionId}) or "closed" ({id, reason}); resolves with a function
      // that stops the listener.
      registerListener: function (event, callback) {
        return invoke('plugin:notification|register_listener', {event: event}).then(function (name) {
          return listen(name, function (e) { callback(e.payload); });
        });
      },
      // channel: {id, name, description?, importance?, sound?, visibility?, category?}.
      createChannel: function (channel) {
        return invoke('plugin:notification|create_channel', {channel: channel});
      },
      deleteChannel: function (id) {
        return invoke('plugin:notification|delete_channel', {id: id});
      },
      listChannels: function () {
        return invoke('plugin:notification|list_channels', {});
      },
    }),
  });
})();

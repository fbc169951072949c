// Page bundle: core, path arithmetic and the base directories (`path`).
  function pathCall(name, args) { return invoke('plugin:path|' + name, args); }

  // The arguments of a variadic function as a plain array.
  function argumentList(args) {
    var out = [];
    for (var i = 0; i < args.length; i++) out[i] = args[i];
    return out;
  }

  defineProperty(api, 'path', {
    value: freeze({
      basename: function (path, ext) {
        return pathCall('basename', {path: path, ext: ext === undefined ? null : ext});
      },
      dirname: function (path) { return pathCall('dirname', {path: path}); },
      extname: function (path) { return pathCall('extname', {path: path}); },
      isAbsolute: function (path) { return pathCall('is_absolute', {path: path}); },
      normalize: function (path) { return pathCall('normalize', {path: path}); },
      join: function () { return pathCall('join', {paths: argumentList(arguments)}); },
      resolve: function () { return pathCall('resolve', {paths: argumentList(arguments)}); },
      resolveDirectory: function (directory, path) {
        return pathCall('resolve_directory',
                        {directory: directory, path: path === undefined ? null : path});
      },
    }),
    enumerable: true,
  });

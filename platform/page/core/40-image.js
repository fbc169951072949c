// Page bundle: core, images (`image`).
  // Bytes as the commands take them: an array of numbers. An ArrayBuffer or a typed array is
  // copied; anything else goes as it is, for the program to check.
  function byteList(data) {
    if (!(data instanceof ArrayBufferCtor) && !isView(data)) return data;
    var bytes = data instanceof ArrayBufferCtor ? new Uint8ArrayCtor(data)
        : new Uint8ArrayCtor(data.buffer, data.byteOffset, data.byteLength);
    var out = [];
    for (var i = 0; i < bytes.length; i++) out[i] = bytes[i];
    return out;
  }

  function imageObject(rid) {
    return resourceObject(rid, {
      rgba: function () {
        return invoke('plugin:image|rgba', {rid: rid}).then(function (bytes) {
          return new Uint8ArrayCtor(bytes);
        });
      },
      size: function () { return invoke('plugin:image|size', {rid: rid}); },
    });
  }

  function imageFrom(command, args) {
    return invoke('plugin:image|' + command, args).then(imageObject);
  }

  defineProperty(api, 'image', {
    value: freeze({
      new: function (rgba, width, height) {
        return imageFrom('new', {rgba: byteList(rgba), width: width, height: height});
      },
      fromBytes: function (bytes) { return imageFrom('from_bytes', {bytes: byteList(bytes)}); },
      fromPath: function (path) { return imageFrom('from_path', {path: path}); },
    }),
    enumerable: true,
  });

// Page bundle: core, last part: publishes the object that the earlier parts filled in. The
// service bundles that follow add their read-only properties to it.
  defineProperty(window, '__PAGE_GLOBAL__', {value: api, enumerable: true});

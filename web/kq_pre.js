// SPDX-License-Identifier: MIT
// Put before the module that Emscripten makes of web/kq_web.cpp (--pre-js): its instantiation.
// The caller gives the WebAssembly as Module.wasmBinary (the page holds it in its own text,
// since browsers refuse to fetch it from file://). Where the browser can suspend WebAssembly
// (JavaScript Promise Integration), the reads of the page's inputs may wait for a piece that
// is still being read: the import that waits for it (kq_page_wait) returns a promise, on which
// the module is suspended; so may the opening of a rebuilt file on disk (kq_store_open), which
// the browser does only in a promise, and the questions to the page's writer of those files
// (a read of one, whether its writes failed).
var kqSuspends = false;

Module['instantiateWasm'] = function(imports, receiveInstance) {
  var suspends = typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
  if (suspends) {
    ['kq_page_wait', 'kq_store_open', 'kq_store_read', 'kq_store_behind'].forEach(function(name) {
      imports['env'][name] = new WebAssembly.Suspending(imports['env'][name]);
    });
  }
  WebAssembly.instantiate(Module['wasmBinary'], imports).then(function(result) {
    kqSuspends = suspends;
    receiveInstance(result['instance'], result['module']);
  }, function(e) {
    abort('the WebAssembly failed to start: ' + e);
  });
  return {};
};

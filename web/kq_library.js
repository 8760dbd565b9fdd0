// SPDX-License-Identifier: MIT
// The page's script as the WebAssembly module sees it (an Emscripten JS library): reads of the
// page's inputs (web/page_input.cpp), served by web/kq_glue.js.
mergeInto(LibraryManager.library, {
  kq_page_read: function(input, position, out, length, reason, room) {
    return kqReadPageInput(input, position, out, length, reason, room);
  },
  kq_page_wait: function(input, position, length) {
    return kqWaitForPageInput(input, position, length);
  },
});

// SPDX-License-Identifier: MIT
// The page's script as the WebAssembly module sees it (an Emscripten JS library): reads of the
// page's inputs (web/page_input.cpp) and the rebuilt files on disk (web/page_store.cpp),
// served by web/kq_glue.js.
mergeInto(LibraryManager.library, {
  kq_page_read: function(input, position, out, length, reason, room) {
    return kqReadPageInput(input, position, out, length, reason, room);
  },
  kq_page_wait: function(input, position, length) {
    return kqWaitForPageInput(input, position, length);
  },
  kq_store_open: function(name, behind) {
    return kqStoreOpen(name, behind);
  },
  kq_store_batch: function() {
    kqStoreBatch();
  },
  kq_store_behind: function(all, reason, room) {
    return kqStoreBehind(all, reason, room);
  },
  kq_store_write: function(file, at, bytes, count) {
    return kqStoreWrite(file, at, bytes, count);
  },
  kq_store_read: function(file, at, out, count) {
    return kqStoreRead(file, at, out, count);
  },
  kq_store_truncate: function(file, size) {
    return kqStoreTruncate(file, size);
  },
  kq_store_reason: function(reason, room) {
    stringToUTF8(kqStoreReason, reason, room);
  },
});

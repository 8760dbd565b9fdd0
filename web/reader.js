// SPDX-License-Identifier: MIT
// A reader of the page: reads pieces of the files chosen, synchronously (the fastest road in
// a worker), and hands each to the page's worker through the port it was given at start.
// Several readers read at once: a browser reads one file no faster than about 0.8 GB/s, and
// the readers work while the worker decodes what has arrived.
//
//   to it:    {job, file: File, key, offset, length}: a piece to read, in the order asked
//   from it:  {job, key, offset, bytes: ArrayBuffer} or {job, key, offset, failure: text}
'use strict';

let port = null;

self.onmessage = (event) => {
  port = event.ports[0];
  const reader = new FileReaderSync();
  port.onmessage = (message) => {
    const { job, file, key, offset, length } = message.data;
    try {
      const bytes = reader.readAsArrayBuffer(file.slice(offset, offset + length));
      port.postMessage({ job, key, offset, bytes }, [bytes]);
    } catch (e) {
      port.postMessage({ job, key, offset, failure: String((e && e.message) || e) });
    }
  };
};

// SPDX-License-Identifier: MIT
// A reader of the page: reads pieces of the files chosen, synchronously (the fastest road in
// a worker), and hands each to the page's worker through the port it was given at start.
// Several readers read at once: a browser reads one file no faster than about 0.8 GB/s, and
// the readers work while the worker decodes what has arrived.
//
//   to it:    {job, files: [File], pieces: [[file index, offset, length]]}, in the order to read
//   from it:  {job, file, offset, bytes: ArrayBuffer} or {job, file, offset, failure: text}
'use strict';

let port = null;

self.onmessage = (event) => {
  port = event.ports[0];
  port.onmessage = (message) => {
    const { job, files, pieces } = message.data;
    const reader = new FileReaderSync();
    for (const [file, offset, length] of pieces) {
      try {
        const bytes = reader.readAsArrayBuffer(files[file].slice(offset, offset + length));
        port.postMessage({ job, file, offset, bytes }, [bytes]);
      } catch (e) {
        port.postMessage({ job, file, offset, failure: String((e && e.message) || e) });
      }
    }
  };
};

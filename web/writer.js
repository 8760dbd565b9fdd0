// SPDX-License-Identifier: MIT
// The page's writer: owns the rebuilt files on disk (their synchronous access handles), so
// that their writes, the copy of each section's bytes into the system's cache, take place
// beside the decoding in the page's worker, not on its thread. It does what it is asked in
// the order asked, through the port it was given at start, and answers for each batch (the
// bytes of one close of a rebuilt file) when the batch is done.
//
//   to it:    {type: 'open', number, handle}           a file, opened and emptied
//             {type: 'write', number, at, bytes}       bytes: an ArrayBuffer, transferred
//             {type: 'truncate', number, size}
//             {type: 'batch', batch}                   the end of a batch
//             {type: 'read', number, at, count}
//             {type: 'close'}                          every file closed
//   from it:  {type: 'opened', number, failure}, {type: 'batch', batch, failure},
//             {type: 'read', bytes, failure}, {type: 'closed'} (failure: null or why)
'use strict';

let port = null;
const files = [];     // by number: a FileSystemSyncAccessHandle, or null when it did not open
let failure = null;   // why a write of the batch in progress failed first

function reasonOf(e) {
  return String((e && (e.name === 'QuotaExceededError' ? 'No space left in the browser\'s storage for this page' : e.message)) || e);
}

async function serve(m) {
  switch (m.type) {
    case 'open':
      try {
        const access = await m.handle.createSyncAccessHandle();
        access.truncate(0);
        files[m.number] = access;
        port.postMessage({ type: 'opened', number: m.number, failure: null });
      } catch (e) {
        files[m.number] = null;
        port.postMessage({ type: 'opened', number: m.number, failure: reasonOf(e) });
      }
      break;
    case 'write':
    case 'truncate':
      try {
        const access = files[m.number];
        if (!access) throw new Error('The file could not be opened');
        if (m.type === 'truncate') {
          access.truncate(m.size);
        } else {
          const written = access.write(new Uint8Array(m.bytes, 0, m.count), { at: m.at });
          port.postMessage({ type: 'free', bytes: m.bytes }, [m.bytes]);
          if (written !== m.count) throw new Error('No space left in the browser\'s storage for this page');
        }
      } catch (e) {
        if (failure === null) failure = reasonOf(e);
      }
      break;
    case 'batch':
      port.postMessage({ type: 'batch', batch: m.batch, failure });
      failure = null;
      break;
    case 'read': {
      const bytes = new Uint8Array(m.count);
      try {
        const count = files[m.number].read(bytes, { at: m.at });
        port.postMessage({ type: 'read', bytes: bytes.buffer, count, failure: null }, [bytes.buffer]);
      } catch (e) {
        port.postMessage({ type: 'read', bytes: null, count: 0, failure: reasonOf(e) });
      }
      break;
    }
    case 'close':
      for (const access of files) {
        try { if (access) access.close(); } catch (e) { /* closed already */ }
      }
      files.length = 0;
      failure = null;
      port.postMessage({ type: 'closed' });
      break;
  }
}

self.onmessage = (event) => {
  port = event.ports[0];
  // One at a time, in order: an open waits for its handle before the writes behind it.
  let queue = Promise.resolve();
  port.onmessage = (message) => { queue = queue.then(() => serve(message.data)); };
};

// SPDX-License-Identifier: MIT
// The page's road into the programs' run logic, appended to the module that Emscripten makes
// of web/kq_web.cpp (--post-js). Decoding reads the inputs where the caller holds them (each
// an object that copies its bytes out, see kqDecode) and writes the rebuilt files into a
// directory of the browser's storage for the page that the caller gives (files the store
// opens there one by one; the page's writer, web/writer.js, writes them beside the decoding,
// and a read of one waits for it), or else keeps them in WebAssembly memory and hands back
// views of them. Encoding lays the source out in the in-memory file system, as an
// installed tree plus a scratch directory, and hands back views of the section files the
// library's encoder wrote into WebAssembly memory. Both collect the console text. The page's
// worker calls kqInstall, kqFeatures, kqDecode and kqEncode alone, so another road to the run
// logic changes this file and web/kq_web.cpp only.
//
//   /kq/libexec/kqencode/kqencode       the encoder's program file: /proc/self/exe links here, so
//   /kq/libexec/kqencode/KQENCODE.CFG   the encoder finds its definitions beside it, as installed
//   /kq/run/in/0/NAME                   the source of an encoding run
//   /kq/run/out/                        the encoding run's current directory (it writes nothing there)

var kqProgramDir = '/kq/libexec/kqencode';
var kqRunDir = '/kq/run';
var kqConsoleSink = null;  // function(Uint8Array) of the run in progress

// Standard output and standard error become a device that hands each write, whole, to the
// run in progress, in the order written: one write is one message or one percentage, so the
// percentages are told apart from the text. The device is a terminal to the programs (a
// stream with a tty is a character device to isatty), so that they write their percentages,
// which drive the page's bar; the page shows the console as a terminal does.
function kqInstall(definitions) {
  FS.mkdirTree(kqProgramDir);
  FS.writeFile(kqProgramDir + '/kqencode', '');
  FS.writeFile(kqProgramDir + '/KQENCODE.CFG', definitions);
  FS.symlink(kqProgramDir + '/kqencode', '/proc/self/exe');
  var device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open: function() {},
    close: function() {},
    read: function() { return 0; },
    write: function(stream, buffer, offset, length) {
      if (kqConsoleSink) kqConsoleSink(buffer.slice(offset, offset + length));
      return length;
    },
  });
  FS.mkdev('/dev/kqconsole', device);
  [1, 2].forEach(function(fd) {
    FS.close(FS.streams[fd]);
    var stream = FS.open('/dev/kqconsole', 'w');
    if (stream.fd !== fd) throw new Error('the console is not descriptor ' + fd);
    stream.tty = {};
  });
  MEMFS.expandFileStorage = kqExpandFile;
  MEMFS.resizeFileStorage = kqResizeFile;
}

// Section files grow by writes at their end. Emscripten's MEMFS adds an eighth past 1 MiB,
// into a new array each time; here the room doubles.
function kqExpandFile(node, capacity) {
  var old = node.contents ? node.contents.length : 0;
  if (old >= capacity) return;
  var grown = new Uint8Array(Math.max(capacity, old * 2, 256));
  if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = grown;
}

// Truncation keeps the room and zeroes what it cuts off (bytes past the end are always zero,
// so a later write past the end leaves a zero gap).
function kqResizeFile(node, size) {
  if (size > node.usedBytes) {
    kqExpandFile(node, size);
  } else if (node.contents) {
    node.contents.fill(0, size, node.usedBytes);
  }
  node.usedBytes = size;
}

function kqRemoveTree(path) {
  FS.readdir(path).forEach(function(name) {
    if (name === '.' || name === '..') return;
    var child = path + '/' + name;
    if (FS.isDir(FS.lstat(child).mode)) kqRemoveTree(child); else FS.unlink(child);
  });
  FS.rmdir(path);
}

// A fresh scratch directory, made the current directory.
function kqNewRun() {
  FS.chdir('/');
  if (FS.analyzePath(kqRunDir).exists) kqRemoveTree(kqRunDir);
  FS.mkdirTree(kqRunDir + '/in/0');
  FS.mkdirTree(kqRunDir + '/out');
  FS.chdir(kqRunDir + '/out');
}

// The section files of the last encoding run, in order of name, each a view of its text in
// WebAssembly memory (valid until the sections are released).
function kqSections() {
  var files = [];
  for (var i = 0; i < _kq_web_section_count(); ++i) {
    var at = _kq_web_section_text(i);
    files.push({ name: UTF8ToString(_kq_web_section_name(i)), bytes: HEAPU8.subarray(at, at + _kq_web_section_size(i)) });
  }
  return files.sort(function(a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : 0; });
}

// Runs body (which may return a promise) with the console collected; onProgress gets each
// percentage as (phase, percent): "run" after a carriage return, "check" after backspaces.
// Resolves to the console's text.
async function kqWithConsole(onProgress, body) {
  var pieces = [];
  kqConsoleSink = function(bytes) {
    pieces.push(bytes);
    // A percentage is written alone: "\r" or three backspaces, two columns, "%".
    var n = bytes.length;
    if (onProgress && n >= 3 && bytes[n - 1] === 37 && (bytes[0] === 13 || bytes[0] === 8)) {
      var digits = String.fromCharCode(bytes[n - 3], bytes[n - 2]).trim();
      if (/^\d+$/.test(digits)) onProgress(bytes[0] === 13 ? 'run' : 'check', Number(digits));
    }
  };
  try {
    await body();
  } finally {
    kqConsoleSink = null;
  }
  var total = pieces.reduce(function(sum, p) { return sum + p.length; }, 0);
  var text = new Uint8Array(total);
  var at = 0;
  pieces.forEach(function(p) { text.set(p, at); at += p.length; });
  return text;
}

// ---- decoding

var kqDecodeInputs = null;  // the inputs of the decoding run in progress
var kqCurrentInput = -1;    // the one read last

// kq_page_read (web/kq_library.js): 0 when the bytes were copied, 1 with the reason when a
// piece could not be read, 2 when a piece has not arrived yet.
function kqReadPageInput(index, position, out, length, reason, room) {
  kqCurrentInput = index;
  var outcome = kqDecodeInputs[index].readInto(position, HEAPU8.subarray(out, out + length));
  if (outcome === undefined) return 2;
  if (outcome === null) return 0;
  stringToUTF8(String(outcome), reason, room);
  return 1;
}

// kq_page_wait: a promise that resolves when the pieces holding the bytes are there.
function kqWaitForPageInput(index, position, length) {
  if (!kqSuspends) throw new Error('an input was read before all of it had arrived');
  return kqDecodeInputs[index].arrival(position, length);
}

var kqDecodeRun = null;  // kq_web_decode, as a function that may suspend (returns a promise)

// ---- rebuilt files on disk

var kqStoreDir = null;   // the directory of the run in progress (a FileSystemDirectoryHandle)
var kqStoreFiles = [];   // by the store's number: {handle, access}
var kqStoreReason = '';  // why the last call failed

function kqStoreFailed(e) {
  if (typeof e === 'string') {
    kqStoreReason = e;
    return -1;
  }
  kqStoreReason = String((e && (e.name === 'QuotaExceededError' ? 'No space left in the browser\'s storage for this page' : e.message)) || e);
  return -1;
}

// kq_store_open: a promise of the file's number. The files are named by their number, since
// a rebuilt file's own name may be anything the sections say. behind: the page's writer owns
// the file (where there is one), and its writes are answered for later (kq_store_behind);
// else the file is written here, each write answered at once.
function kqStoreOpen(name, behind) {
  var number = kqStoreFiles.length;
  kqStoreFiles.push(null);
  var writer = behind ? kqStoreWriter : null;
  return kqStoreDir.getFileHandle('file-' + number, { create: true }).then(function(handle) {
    if (writer) {
      return new Promise(function(resolve) {
        kqWriterOpened = resolve;
        writer.postMessage({ type: 'open', number: number, handle: handle });
      }).then(function(failure) {
        if (failure !== null) return kqStoreFailed(failure);
        kqStoreFiles[number] = { handle: handle, access: null };
        return number;
      });
    }
    return handle.createSyncAccessHandle().then(function(access) {
      access.truncate(0);
      kqStoreFiles[number] = { handle: handle, access: access };
      return number;
    });
  }).catch(kqStoreFailed);
}

// ---- the page's writer (web/writer.js)

var kqStoreWriter = null;   // its port, or null where the files are written here
var kqWriterOpened = null;  // resolves to the failure of the open asked for
var kqWriterRead = null;    // resolves to the answer to the read asked for
var kqBatch = 0;            // the batch being handed over: the writes since the last close
var kqBatchWrote = false;   // whether it holds any
var kqBatchClosed = -1;     // the last batch closed
var kqClosedWrote = false;  // whether the last close ended a batch
var kqBatchDone = -1;       // the last batch the writer has done
var kqBatchFailures = {};   // by batch: why it failed, until told
var kqBatchWaiting = null;  // {batch, resolve}: waits until the writer has done it
var kqWriterClosed = null;
var kqWriterPool = [];      // buffers the writer has written out, to fill again

function kqWriterMessage(event) {
  var m = event.data;
  if (m.type === 'opened') {
    kqWriterOpened(m.failure);
  } else if (m.type === 'free') {
    kqWriterPool.push(m.bytes);
  } else if (m.type === 'read') {
    kqWriterRead(m);
  } else if (m.type === 'batch') {
    kqBatchDone = m.batch;
    if (m.failure !== null) kqBatchFailures[m.batch] = m.failure;
    if (kqBatchWaiting && kqBatchWaiting.batch <= kqBatchDone) {
      var waiting = kqBatchWaiting;
      kqBatchWaiting = null;
      waiting.resolve();
    }
  } else if (m.type === 'closed' && kqWriterClosed) {
    kqWriterClosed();
    kqWriterClosed = null;
  }
}

function kqWriterStart(port) {
  kqStoreWriter = port;
  kqBatch = 0;
  kqBatchWrote = false;
  kqBatchClosed = -1;
  kqClosedWrote = false;
  kqBatchDone = -1;
  kqBatchFailures = {};
  kqBatchWaiting = null;
  if (port) port.onmessage = kqWriterMessage;
}

function kqBehindFile(file) {
  return kqStoreWriter !== null && kqStoreFiles[file].access === null;
}

// kq_store_batch: the rebuilt file is closed; the writes handed over since the last close, if
// any, make a batch, which the writer answers for when it has done it.
function kqStoreBatch() {
  kqClosedWrote = kqBatchWrote;
  if (!kqBatchWrote) return;
  kqStoreWriter.postMessage({ type: 'batch', batch: kqBatch });
  kqBatchClosed = kqBatch++;
  kqBatchWrote = false;
}

// kq_store_behind: 1, with the reason, when the batch that the decoder handed last failed
// (kq::FileStore::failedBehind): after a close that ended a batch, the one before it, which
// is waited for; with all, the last one, waited for.
function kqStoreBehind(all, reason, room) {
  if (kqStoreWriter === null) return 0;
  var batch = all || !kqClosedWrote ? kqBatchClosed : kqBatchClosed - 1;
  var answer = function() {
    var failure = kqBatchFailures[batch];
    if (batch < 0 || batch > kqBatchDone || failure === undefined) return 0;
    delete kqBatchFailures[batch];
    stringToUTF8(failure, reason, room);
    return 1;
  };
  if (batch <= kqBatchDone || (!all && !kqClosedWrote)) return answer();
  return new Promise(function(resolve) { kqBatchWaiting = { batch: batch, resolve: resolve }; }).then(answer);
}

function kqStoreWrite(file, at, bytes, count) {
  if (kqBehindFile(file)) {
    // Into a buffer the writer gave back, where one is large enough: new memory costs more to
    // fill than memory the process has touched before.
    var copy = kqWriterPool.length > 0 && kqWriterPool[kqWriterPool.length - 1].byteLength >= count ? kqWriterPool.pop()
                                                                                                    : new ArrayBuffer(Math.max(count, 1 << 20));
    new Uint8Array(copy, 0, count).set(HEAPU8.subarray(bytes, bytes + count));
    kqStoreWriter.postMessage({ type: 'write', number: file, at: at, bytes: copy, count: count }, [copy]);
    kqBatchWrote = true;
    return 0;
  }
  try {
    var view = HEAPU8.subarray(bytes, bytes + count);
    var written = kqStoreFiles[file].access.write(view, { at: at });
    if (written !== count) throw new Error('No space left in the browser\'s storage for this page');
    return 0;
  } catch (e) {
    kqStoreFailed(e);
    return 1;
  }
}

// A read of a file the writer owns: a promise of the count read, after every write handed
// over before it.
function kqStoreRead(file, at, out, count) {
  if (kqBehindFile(file)) {
    return new Promise(function(resolve) {
      kqWriterRead = resolve;
      kqStoreWriter.postMessage({ type: 'read', number: file, at: at, count: count });
    }).then(function(m) {
      if (m.failure !== null) {
        kqStoreFailed(m.failure);
        return 0;
      }
      HEAPU8.set(new Uint8Array(m.bytes, 0, m.count), out);
      return m.count;
    });
  }
  try {
    return kqStoreFiles[file].access.read(HEAPU8.subarray(out, out + count), { at: at });
  } catch (e) {
    kqStoreFailed(e);
    return 0;
  }
}

function kqStoreTruncate(file, size) {
  if (kqBehindFile(file)) {
    kqStoreWriter.postMessage({ type: 'truncate', number: file, size: size });
    kqBatchWrote = true;
    return 0;
  }
  try {
    kqStoreFiles[file].access.truncate(size);
    return 0;
  } catch (e) {
    kqStoreFailed(e);
    return 1;
  }
}

// Closes the run's files on disk (written out by then); resolves to a File of each, by number.
// Their bytes are not flushed to the disk first: the File reads what was written all the
// same, and a flush (the disk's own write of the whole file, tens of milliseconds for some
// hundreds of megabytes) would only keep a file for the page that is downloaded or dropped.
async function kqStoreClose() {
  if (kqStoreWriter) await kqWriterClose();
  var files = [];
  for (var i = 0; i < kqStoreFiles.length; ++i) {
    var f = kqStoreFiles[i];
    if (!f) continue;
    if (f.access) f.access.close();
    files[i] = await f.handle.getFile();
  }
  kqStoreFiles = [];
  return files;
}

// Every file the writer owns closed, after what was handed over before.
function kqWriterClose() {
  return new Promise(function(resolve) {
    kqWriterClosed = resolve;
    kqStoreWriter.postMessage({ type: 'close' });
  });
}

function kqCString(text) {
  var size = lengthBytesUTF8(text) + 1;
  var at = _malloc(size);
  stringToUTF8(text, at, size);
  return at;
}

Module['kqInstall'] = kqInstall;

Module['kqFeatures'] = function() {
  var bits = _kq_web_features();
  return { sizePerSection: (bits & 1) !== 0, longName: (bits & 2) !== 0, recovery: (bits & 4) !== 0 };
};

// The size of the module's memory, which grows and never shrinks: what a run needed at most.
Module['kqMemoryBytes'] = function() { return HEAPU8.length; };

// Whether a decoding run may begin before its inputs have arrived.
Module['kqSuspends'] = function() { return kqSuspends; };

// inputs: [{name, size, readInto(position, Uint8Array) -> null (copied), a reason (a piece that
// could not be read) or undefined (a piece not there yet), arrival(position, length) -> a
// promise that resolves when the pieces holding those bytes are there}].
// onProgress gets the share of all the inputs' bytes scanned (0 to 1), then the final checks'
// percentages; takeFiles gets [{name, size, bytes}] (bytes: a view of WebAssembly memory that
// is valid until it returns) or [{name, size, file}] (a File of the rebuilt file on disk).
// directory: where the rebuilt files go on disk (an empty FileSystemDirectoryHandle; only
// where the module can suspend), or null to keep them in memory; writer: a port to the page's
// writer (web/writer.js), which then writes them, or null to write them here. Resolves to {console:
// Uint8Array, files: what takeFiles returned, outcome: {files: [{name, verdict ("ok",
// "crcError", "lastSectionMissing", "kept"), missing, corrupted, cause, rebuilt (from
// recovery sections), needed (more sections a rebuild from them wants)}], unread: [input
// names], noData}}.
Module['kqDecode'] = async function(inputs, onProgress, takeFiles, directory, writer) {
  var before = [];
  var total = 0;
  inputs.forEach(function(input) { before.push(total); total += input.size; });
  var names = kqCString(inputs.map(function(input) { return String(input.name).replace(/[\r\n]/g, '?'); }).join('\n'));
  var sizes = _malloc(8 * Math.max(1, inputs.length));
  inputs.forEach(function(input, i) { HEAPF64[(sizes >> 3) + i] = input.size; });
  kqDecodeInputs = inputs;
  kqCurrentInput = -1;
  kqStoreDir = directory;
  kqStoreFiles = [];
  kqWriterStart(directory && writer ? writer : null);
  if (directory && !kqSuspends) throw new Error('files on disk need a module that can suspend');
  if (kqSuspends && !kqDecodeRun) kqDecodeRun = WebAssembly.promising(Module['asm']['kq_web_decode']);
  try {
    var consoleText = await kqWithConsole(function(phase, percent) {
      if (!onProgress) return;
      var i = phase === 'run' ? kqCurrentInput : -1;
      if (i < 0) return onProgress(phase, percent / 100);
      onProgress(phase, total === 0 ? 1 : (before[i] + inputs[i].size * percent / 100) / total);
    }, function() {
      var onDisk = directory ? 1 : 0;
      return kqSuspends ? kqDecodeRun(names, sizes, inputs.length, onDisk) : _kq_web_decode(names, sizes, inputs.length, onDisk);
    });
    var outcome = JSON.parse(UTF8ToString(_kq_web_outcome()));
    var onDisk = await kqStoreClose();
    // A file's name decoded as the console's text is (the worker's TextDecoder): bytes of an
    // old code page in an 8.3 name show as U+FFFD in both, so the button, the download and the
    // report carry one string.
    var shownName = function(pointer) {
      var end = pointer;
      while (HEAPU8[end] !== 0) ++end;
      return new TextDecoder('utf-8').decode(HEAPU8.slice(pointer, end));
    };
    var views = [];
    for (var i = 0; i < _kq_web_file_count(); ++i) {
      var view = { name: shownName(_kq_web_file_name(i)), size: _kq_web_file_size(i) };
      var disk = _kq_web_file_disk(i);
      if (disk >= 0) {
        view.file = onDisk[disk];
      } else if (!directory) {
        var at = _kq_web_file_bytes(i);
        view.bytes = HEAPU8.subarray(at, at + view.size);
      }
      views.push(view);
    }
    return { console: consoleText, files: takeFiles(views), outcome: outcome };
  } finally {
    kqDecodeInputs = null;
    kqStoreDir = null;
    // After a run that failed, files left open are closed, so that the next run may remove them.
    kqStoreFiles.forEach(function(f) {
      try { if (f && f.access) f.access.close(); } catch (e) { /* closed already */ }
    });
    if (kqStoreFiles.length > 0 && kqStoreWriter) kqStoreWriter.postMessage({ type: 'close' });
    kqStoreFiles = [];
    kqWriterStart(null);
    _kq_web_release_files();
    _free(names);
    _free(sizes);
  }
};

// ---- encoding

// source: {name, bytes}; options: {mode, linesPerSection, sectionSize, longName, recovery}
// (0, "" or false leave an option out; recovery: a count or a share, "3" or "10%").
// takeFiles gets [{name, bytes}] (bytes: a view of WebAssembly memory that is valid until it
// returns). Resolves to {console: Uint8Array, files: what takeFiles returned, status: the
// program's exit status}.
Module['kqEncode'] = async function(source, options, onProgress, takeFiles) {
  kqNewRun();
  var safe = String(source.name).replace(/[\x00\/]/g, '_');
  var path = kqRunDir + '/in/0/' + (safe === '' || safe === '.' || safe === '..' ? 'input' : safe);
  FS.writeFile(path, source.bytes, { canOwn: true });
  var status = 0;
  try {
    var consoleText = await kqWithConsole(function(phase, percent) {
      if (onProgress) onProgress(phase, percent / 100);
    }, function() {
      status = Module['ccall']('kq_web_encode', 'number', ['string', 'string', 'number', 'string', 'number', 'string'],
                      [path, options.mode, options.linesPerSection | 0, String(options.sectionSize || ''), options.longName ? 1 : 0,
                       String(options.recovery || '')]);
    });
    return { console: consoleText, files: takeFiles(kqSections()), status: status };
  } finally {
    _kq_web_release_sections();
  }
};

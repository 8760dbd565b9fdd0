// SPDX-License-Identifier: MIT
// The page's worker: has the files it is given read in pieces by the page's readers (see
// web/reader.js), runs the decoder or the encoder through the module (kqDecode and kqEncode of
// web/kq_glue.js), turns the console text into the lines a terminal shows, and hands the files
// back as Blobs. It follows the WebAssembly (kqWasmBase64) and the module in the page's worker
// text, so kqCreateModule is defined.
'use strict';

let modulePromise = null;
let readers = [];  // ports to the page's readers
// The progress goes to the page at most every 50 ms: enough for a bar.
const progressEvery = 50;

// The console text as a terminal shows it: a carriage return goes back to the line's start and
// a backspace one column back, so a percentage is overwritten by what follows it.
function screenLines(bytes) {
  const text = new TextDecoder('utf-8').decode(bytes);
  const lines = [];
  let line = [];
  let column = 0;
  for (const c of text) {
    if (c === '\n') {
      lines.push(line.join('').trimEnd());
      line = [];
      column = 0;
    } else if (c === '\r') {
      column = 0;
    } else if (c === '\b') {
      column = Math.max(0, column - 1);
    } else {
      while (line.length < column) line.push(' ');
      line[column++] = c;
    }
  }
  if (line.length > 0) lines.push(line.join('').trimEnd());
  return lines;
}

// ---- the inputs, read in pieces

// A chosen file is read in pieces of this size, handed out to the readers in turn, so that the
// first pieces arrive soon and the readers read side by side.
const pieceSize = 4 << 20;

// One input of a job: its pieces as they arrive, and the reads that wait for one.
class Input {
  constructor(name, size, pieceBytes) {
    this.name = name;
    this.size = size;
    this.pieceBytes = pieceBytes;
    this.pieces = new Array(Math.ceil(size / pieceBytes));  // Uint8Array, or {failure}
    this.waiting = new Map();  // piece number -> [resolve]
  }

  arrived(number, piece) {
    this.pieces[number] = piece;
    for (const resolve of this.waiting.get(number) || []) resolve();
    this.waiting.delete(number);
  }

  // Copies the bytes from position on into out. Returns null when done, the reason when a piece
  // could not be read, or undefined when a piece has not arrived yet.
  readInto(position, out) {
    let done = 0;
    while (done < out.length) {
      const at = position + done;
      const number = Math.floor(at / this.pieceBytes);
      const piece = this.pieces[number];
      if (piece === undefined) return undefined;
      if (piece.failure !== undefined) return piece.failure;
      const start = at - number * this.pieceBytes;
      const count = Math.min(out.length - done, piece.length - start);
      out.set(piece.subarray(start, start + count), done);
      done += count;
    }
    return null;
  }

  // Resolves when every piece that holds bytes position to position + length has arrived.
  arrival(position, length) {
    const last = Math.floor((position + length - 1) / this.pieceBytes);
    for (let number = Math.floor(position / this.pieceBytes); number <= last; ++number) {
      if (this.pieces[number] !== undefined) continue;
      return new Promise((resolve) => {
        if (!this.waiting.has(number)) this.waiting.set(number, []);
        this.waiting.get(number).push(resolve);
      }).then(() => this.arrival(position, length));
    }
    return Promise.resolve();
  }

  // All of it, in one array (for the encoder's in-memory file system); a reason on failure.
  whole() {
    if (this.pieces.length === 1 && this.pieces[0].failure === undefined) return this.pieces[0];
    const bytes = new Uint8Array(this.size);
    const outcome = this.readInto(0, bytes);
    return outcome === null ? bytes : outcome;
  }
}

// Starts reading the job's sources ({name, file} or {name, text}); returns the inputs and a
// promise that resolves when every piece has arrived. onBytes gets the count of each piece.
let readingJob = 0;
let pieceSink = null;

function readInputs(job, sources, onBytes) {
  const inputs = [];
  const files = [];
  const assigned = readers.map(() => []);
  let expected = 0;
  let turn = 0;
  for (const source of sources) {
    if (source.file) {
      const input = new Input(source.name, source.file.size, pieceSize);
      files.push(source.file);
      for (let n = 0; n < input.pieces.length; ++n) {
        const offset = n * pieceSize;
        assigned[turn++ % readers.length].push([files.length - 1, offset, Math.min(pieceSize, input.size - offset)]);
        ++expected;
      }
      input.fileIndex = files.length - 1;
      inputs.push(input);
    } else {
      const bytes = new TextEncoder().encode(source.text);
      const input = new Input(source.name, bytes.length, Math.max(1, bytes.length));
      if (bytes.length > 0) input.arrived(0, bytes);
      inputs.push(input);
    }
  }
  const byFile = new Map(inputs.filter((input) => input.fileIndex !== undefined).map((input) => [input.fileIndex, input]));
  const all = new Promise((resolve) => {
    if (expected === 0) return resolve();
    readingJob = job;
    pieceSink = (m) => {
      const input = byFile.get(m.file);
      const number = Math.floor(m.offset / input.pieceBytes);
      input.arrived(number, m.failure !== undefined ? { failure: m.failure } : new Uint8Array(m.bytes));
      if (onBytes) onBytes(m.failure !== undefined ? 0 : m.bytes.byteLength);
      if (--expected === 0) resolve();
    };
  });
  assigned.forEach((pieces, r) => {
    if (pieces.length > 0) readers[r].postMessage({ job, files, pieces });
  });
  return { inputs, all };
}

function onPiece(event) {
  if (event.data.job === readingJob && pieceSink) pieceSink(event.data);
}

// ---- progress

// The bar: the run takes it from 0 to runShare (the share of the inputs scanned, or of the
// source encoded), making the files' Blobs from there to 1; the final checks of rebuilt
// files hold it where the run left it and show their own percentage in the text. Reading
// that comes before a run (where it cannot begin early) takes the bar to readShare.
const runShare = 0.8;
const readShare = 0.2;

function progressReporter(job, doing) {
  let last = -Infinity;
  let from = 0;  // where the run's part of the bar begins
  const send = (value, text, always) => {
    if (!always && performance.now() - last < progressEvery) return;
    last = performance.now();
    self.postMessage({ type: 'progress', job: job, value: value, text: text });
  };
  return {
    // Reading before the run: share of the bytes read.
    reading: (value) => send(readShare * value, 'Reading the files… ' + Math.floor(value * 100) + '%', value === 0),
    begins: () => {
      from = last === -Infinity ? 0 : readShare;
      send(from, doing + '… 0%', true);
    },
    // From the module: phase "run" (value: share done) or "check" (value: that file's share).
    run: (phase, value) => {
      if (phase === 'check') send(runShare, 'Checking the rebuilt files… ' + Math.floor(value * 100) + '%');
      else send(from + (runShare - from) * value, doing + '… ' + Math.floor(value * 100) + '%');
    },
    files: (value) => send(runShare + (1 - runShare) * value, 'Preparing the files… ' + Math.floor(value * 100) + '%'),
  };
}

// The files go to the page as Blobs, made here: a Blob of a large file takes a copy, which on
// the page's thread would hold it up. A Blob made of many views of 4 MiB is made faster than
// one of one view, and much faster than one grown a piece at a time; a Blob made of Blobs
// copies nothing, so a large file is made of groups of 32 MiB, for the bar to move between
// them. A section also brings the start of its text, to show.
const blobView = 4 << 20;
const blobGroup = 32 << 20;
const shownBytes = 256 * 1024;

function blobOf(bytes, onGroup) {
  const groups = [];
  for (let group = 0; group < bytes.byteLength; group += blobGroup) {
    const views = [];
    for (let at = group; at < Math.min(bytes.byteLength, group + blobGroup); at += blobView) {
      views.push(bytes.subarray(at, Math.min(at + blobView, group + blobGroup)));
    }
    groups.push(new Blob(views, { type: 'application/octet-stream' }));
    onGroup(Math.min(blobGroup, bytes.byteLength - group));
  }
  return groups.length === 1 ? groups[0] : new Blob(groups, { type: 'application/octet-stream' });
}

function filesForPage(files, withText, progress) {
  const total = files.reduce((sum, f) => sum + f.bytes.byteLength, 0);
  let done = 0;
  return files.map((file) => {
    const blob = blobOf(file.bytes, (count) => progress.files(total === 0 ? 1 : (done += count) / total));
    const entry = { name: file.name, size: file.bytes.byteLength, blob: blob };
    if (withText) entry.text = new TextDecoder('latin1').decode(file.bytes.subarray(0, shownBytes));
    return entry;
  });
}

// times: when the job arrived, when its inputs had all arrived, when the run began and ended.
// The rest of the time went into the files' Blobs.
function reply(type, job, result, times) {
  const now = performance.now();
  self.postMessage({ type: type, job: job, report: screenLines(result.console), files: result.files,
                     encodedParts: result.encodedParts || [], seconds: (now - times[0]) / 1000,
                     readSeconds: (times[1] - times[0]) / 1000, runSeconds: (times[3] - times[2]) / 1000,
                     filesSeconds: (now - times[3]) / 1000 });
}

// ---- the jobs

async function run(m) {
  const module = await modulePromise;
  const started = performance.now();
  const progress = progressReporter(m.job, m.type === 'decode' ? 'Decoding' : 'Encoding');
  // Where the module can wait for a piece, the decoder begins with the first one; otherwise
  // (and for the encoder, which reads its source from the in-memory file system) every piece
  // comes first.
  const early = m.type === 'decode' && module.kqSuspends();
  const sources = m.type === 'decode' ? m.inputs : [m.source];
  const total = sources.reduce((sum, s) => sum + (s.file ? s.file.size : 0), 0);
  let read = 0;
  if (!early) progress.reading(0);
  const reading = readInputs(m.job, sources, early ? null : (count) => progress.reading(total === 0 ? 1 : (read += count) / total));
  let arrived = 0;
  reading.all.then(() => { arrived = performance.now(); });
  if (!early) await reading.all;
  progress.begins();
  const begun = performance.now();
  let ended = 0;
  if (m.type === 'decode') {
    const result = await module.kqDecode(reading.inputs, progress.run, (files) => {
      ended = performance.now();
      return filesForPage(files, false, progress);
    });
    await reading.all;
    reply('decoded', m.job, result, [started, arrived, begun, ended]);
  } else {
    const bytes = reading.inputs[0].whole();
    if (typeof bytes === 'string') throw new Error(bytes);
    const result = await module.kqEncode({ name: m.source.name, bytes: bytes }, m.options, progress.run);
    ended = performance.now();
    result.files = filesForPage(result.files, true, progress);
    reply('encoded', m.job, result, [started, arrived, begun, ended]);
  }
}

let definitions = '';

function wasmBytes() {
  const text = atob(kqWasmBase64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function startModule(announce) {
  modulePromise = kqCreateModule({ wasmBinary: wasmBytes() }).then((module) => {
    module.kqInstall(definitions);
    if (announce) self.postMessage({ type: 'ready', features: module.kqFeatures() });
    return module;
  });
  modulePromise.catch((e) => self.postMessage({ type: 'failed', job: 0, message: String(e) }));
}

// One job at a time: a decoding run that waits for a piece must not be joined by another.
let queue = Promise.resolve();

self.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'start') {
    definitions = m.definitions;
    readers = m.readers;
    for (const port of readers) port.onmessage = onPiece;
    startModule(true);
    return;
  }
  queue = queue.then(() => run(m)).catch((e) => {
    self.postMessage({ type: 'failed', job: m.job, message: String((e && e.message) || e) });
    // A run that aborted (out of memory) leaves the module in an unknown state: the next run
    // gets a new one.
    startModule(false);
  });
};

// SPDX-License-Identifier: MIT
// The page's worker: has the files it is given read in pieces by the page's readers (see
// web/reader.js), or whole where they are mail (parsed by web/mail.js), runs the decoder or the
// encoder through the module (kqDecode and kqEncode of web/kq_glue.js), turns the console text
// into the lines a terminal shows, and hands the files back: rebuilt files as the Files of the
// browser's storage for the page they were written to, or as Blobs; the section files as a
// .zip on asking. It follows the WebAssembly (kqWasmBase64, deflated), the module, postal-mime,
// fflate and web/mail.js in the page's worker text, so kqCreateModule, PostalMime, fflate and
// mailTexts are defined.
'use strict';

let modulePromise = null;
let readers = [];  // ports to the page's readers
let writer = null;  // a port to the page's writer of rebuilt files on disk (web/writer.js)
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
// Where the decoder begins with the first piece, the readers keep at most this many pieces
// ahead of it, and the pieces it has passed are let go: a file of any size is read through
// 64 MiB of memory. Elsewhere every piece is read before the run.
const piecesAhead = 16;

const asked = 1;     // a piece that a reader reads
const released = 2;  // a piece that the decoder has passed and that was let go

// One input of a job: its pieces as they arrive, and the reads that wait for one.
class Input {
  constructor(name, size, pieceBytes) {
    this.name = name;
    this.size = size;
    this.pieceBytes = pieceBytes;
    this.pieces = new Array(Math.ceil(size / pieceBytes));  // Uint8Array, {failure}, asked, released
    this.waiting = new Map();  // piece number -> [resolve]
    this.reading = null;       // the Reading that reads its pieces (a chosen file)
  }

  arrived(number, piece) {
    this.pieces[number] = piece;
    for (const resolve of this.waiting.get(number) || []) resolve();
    this.waiting.delete(number);
  }

  held(number) {
    const piece = this.pieces[number];
    return piece !== undefined && piece !== asked && piece !== released;
  }

  // Copies the bytes from position on into out. Returns null when done, the reason when a piece
  // could not be read, or undefined when a piece has not arrived yet.
  readInto(position, out) {
    let done = 0;
    while (done < out.length) {
      const at = position + done;
      const number = Math.floor(at / this.pieceBytes);
      if (!this.held(number)) return undefined;
      const piece = this.pieces[number];
      if (piece.failure !== undefined) return piece.failure;
      if (this.reading) this.reading.passed(this, number);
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
      if (this.held(number)) continue;
      if (this.reading) this.reading.want(this, number);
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

// The reading of a job's chosen files by the readers: the pieces asked for in order (or, for
// a piece the decoder wants now, first), at most piecesAhead held at a time when bounded.
let readingJob = 0;
let pieceSink = null;

class Reading {
  constructor(job, bounded) {
    this.job = job;
    this.bounded = bounded;
    this.queue = [];    // [input, piece number], to ask for
    this.held = 0;      // pieces asked for or held, not let go
    this.turn = 0;
    this.inputs = [];
    this.left = 0;      // pieces that never arrived yet
    this.all = new Promise((resolve) => { this.done = resolve; });
    readingJob = job;
    pieceSink = (m) => this.arrived(m);
  }

  add(input, file) {
    input.reading = this;
    input.file = file;
    input.key = this.inputs.length;
    input.lowest = 0;  // the first piece not let go
    this.inputs.push(input);
    for (let n = 0; n < input.pieces.length; ++n) this.queue.push([input, n]);
    this.left += input.pieces.length;
  }

  start() {
    if (this.left === 0) this.done();
    this.pump();
  }

  pump() {
    while (this.queue.length > 0 && (!this.bounded || this.held < piecesAhead)) this.ask(...this.queue.shift());
  }

  ask(input, n) {
    if (input.pieces[n] !== undefined && input.pieces[n] !== released) return;
    input.pieces[n] = asked;
    ++this.held;
    const offset = n * pieceSize;
    readers[this.turn++ % readers.length].postMessage({ job: this.job, file: input.file, key: input.key, offset,
                                                        length: Math.min(pieceSize, input.size - offset) });
  }

  arrived(m) {
    const input = this.inputs[m.key];
    const number = Math.floor(m.offset / pieceSize);
    if (!input.seen) input.seen = [];
    const first = !input.seen[number];
    input.seen[number] = true;
    input.arrived(number, m.failure !== undefined ? { failure: m.failure } : new Uint8Array(m.bytes));
    if (first) {
      if (this.onBytes) this.onBytes(m.failure !== undefined ? 0 : m.bytes.byteLength);
      if (--this.left === 0) this.done();
    }
  }

  // The decoder reads piece number: the pieces more than one before it are let go, and every
  // piece of the input it read before (it reads each input once, in turn).
  passed(input, number) {
    if (!this.bounded) return;
    if (this.current && this.current !== input) this.letGo(this.current, this.current.pieces.length);
    this.current = input;
    this.letGo(input, number - 1);
    this.pump();
  }

  letGo(input, below) {
    for (; input.lowest < below; ++input.lowest) {
      if (input.held(input.lowest)) {
        input.pieces[input.lowest] = released;
        --this.held;
      }
    }
  }

  // The decoder waits for piece number: asked for at once (again, where it was let go), past
  // the bound, which the pieces it then passes bring back.
  want(input, number) {
    if (input.pieces[number] === released) input.lowest = Math.min(input.lowest, number);
    this.ask(input, number);
  }

  // The run is over (or failed): nothing more is asked for, the pieces are let go, and a piece
  // still on its way is not waited for.
  end() {
    this.queue = [];
    for (const input of this.inputs) input.pieces.fill(released);
    if (pieceSink && readingJob === this.job) pieceSink = null;
    this.done();
  }
}

function onPiece(event) {
  if (event.data.job === readingJob && pieceSink) pieceSink(event.data);
}

// An input held whole: pasted text, a part of a message.
function wholeInput(name, bytes) {
  const input = new Input(name, bytes.length, Math.max(1, bytes.length));
  if (bytes.length > 0) input.arrived(0, bytes);
  return input;
}

// Starts reading the job's sources ({name, file} or {name, text}); returns the inputs and a
// promise that resolves when every piece has arrived. Mail (a decoding job's) is read whole
// here and handed on as the texts to scan (web/mail.js); other files are read in pieces by the
// readers, at most piecesAhead at a time when bounded. onBytes gets the count of each piece.
async function readInputs(job, sources, bounded, forDecoding, onBytes) {
  const inputs = [];
  const reading = new Reading(job, bounded);
  reading.onBytes = onBytes;
  const reader = new FileReaderSync();
  for (const source of sources) {
    let bytes = null;
    if (source.text !== undefined) {
      bytes = new TextEncoder().encode(source.text);
    } else if (forDecoding && mailKindOf(new Uint8Array(reader.readAsArrayBuffer(source.file.slice(0, mailKindWindow))))) {
      bytes = new Uint8Array(reader.readAsArrayBuffer(source.file));
      if (onBytes) onBytes(bytes.length);
    }
    if (bytes === null) {
      const input = new Input(source.name, source.file.size, pieceSize);
      reading.add(input, source.file);
      inputs.push(input);
      continue;
    }
    const kind = forDecoding ? mailKindOf(bytes.subarray(0, mailKindWindow)) : '';
    const texts = kind ? await mailTexts(bytes, kind) : [bytes];
    for (const text of texts) inputs.push(wholeInput(source.name, text));
  }
  reading.start();
  return { inputs, all: reading.all, reading };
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

// Files kept in memory go to the page as Blobs, made here: a Blob of a large file takes a copy, which on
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
  const total = files.reduce((sum, f) => sum + (f.bytes ? f.bytes.byteLength : 0), 0);
  let done = 0;
  return files.map((file) => {
    // A rebuilt file on disk is offered as the File that reads it there.
    if (!file.bytes) return { name: file.name, size: file.size, blob: file.file || null };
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
                     outcome: result.outcome || null, status: result.status || 0, seconds: (now - times[0]) / 1000,
                     readSeconds: (times[1] - times[0]) / 1000, runSeconds: (times[3] - times[2]) / 1000,
                     filesSeconds: (now - times[3]) / 1000 });
}

// ---- where rebuilt files go

// Where the module can suspend and the browser offers its storage for the page (the origin-
// private file system), the rebuilt files are written there, into a directory of this page's
// own (another tab of the page has its own), the last run's alone kept; elsewhere they are kept
// in memory. A directory is held by a lock while its page is open: the directories of pages
// closed since are removed when a page opens.
let diskRoot = null;

async function openDisk() {
  try {
    if (!kqSuspendsNow || !navigator.storage || !navigator.storage.getDirectory) return null;
    const root = await navigator.storage.getDirectory();
    const id = crypto.randomUUID();
    let locked;
    const lock = new Promise((resolve) => { locked = resolve; });
    navigator.locks.request('kq-rebuilt-' + id, () => {
      locked();
      return new Promise(() => {});  // held while the page lives
    });
    await lock;
    const held = new Set(((await navigator.locks.query()).held || []).map((l) => l.name));
    const stale = [];
    for await (const name of root.keys()) {
      if (name.startsWith('rebuilt-') && !held.has('kq-' + name)) stale.push(name);
    }
    for (const name of stale) await root.removeEntry(name, { recursive: true }).catch(() => {});
    const dir = await root.getDirectoryHandle('rebuilt-' + id, { create: true });
    // A probe: a file that can be opened for synchronous writes.
    const probe = await dir.getFileHandle('probe', { create: true });
    (await probe.createSyncAccessHandle()).close();
    await dir.removeEntry('probe');
    return dir;
  } catch (e) {
    return null;
  }
}

// Each run writes into a directory of its own in the page's directory; the files of the runs
// before it are removed meanwhile, not waited for (removing a file of some hundreds of
// megabytes takes tens of milliseconds). What could not be removed is tried again next run.
let diskRuns = 0;

async function runDirectory() {
  const names = [];
  for await (const name of diskRoot.keys()) names.push(name);
  const dir = await diskRoot.getDirectoryHandle('run-' + ++diskRuns, { create: true });
  for (const name of names) diskRoot.removeEntry(name, { recursive: true }).catch(() => {});
  return dir;
}

// What the page says before a run of where the files go: {disk, free, why} (free: the bytes
// the browser lets the page store, or null when it does not say; why, without disk: the
// module cannot suspend, or the browser gives the page no storage, as for a page from file://).
async function storageInfo() {
  let free = null;
  try {
    const estimate = await navigator.storage.estimate();
    free = Math.max(0, estimate.quota - estimate.usage);
  } catch (e) { /* no estimate */ }
  return { disk: diskRoot !== null, free: free, why: kqSuspendsNow ? 'noStorage' : 'noSuspension' };
}

// ---- the jobs

let lastSections = [];  // the last encoding run's section files, for the zip

async function run(m) {
  const module = await modulePromise;
  if (m.type === 'zip') return zipSections(m);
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
  const reading = await readInputs(m.job, sources, early, m.type === 'decode',
                                   early ? null : (count) => progress.reading(total === 0 ? 1 : (read += count) / total));
  let arrived = 0;
  reading.all.then(() => { arrived = performance.now(); });
  if (!early) await reading.all;
  progress.begins();
  const begun = performance.now();
  let ended = 0;
  if (m.type === 'decode') {
    const directory = diskRoot ? await runDirectory() : null;
    let result;
    try {
      result = await module.kqDecode(reading.inputs, progress.run, (files) => {
        ended = performance.now();
        return filesForPage(files, false, progress);
      }, directory, writer);
    } finally {
      reading.reading.end();
    }
    reply('decoded', m.job, result, [started, arrived, begun, ended]);
  } else {
    const bytes = reading.inputs[0].whole();
    reading.reading.end();
    if (typeof bytes === 'string') throw new Error(bytes);
    const result = await module.kqEncode({ name: m.source.name, bytes: bytes }, m.options, progress.run, (files) => {
      ended = performance.now();
      return filesForPage(files, true, progress);
    });
    lastSections = result.files;
    reply('encoded', m.job, result, [started, arrived, begun, ended]);
  }
}

// The last encoding run's section files as one .zip (stored: their text is nearly as dense
// as it gets), handed to the page as a Blob.
function zipSections(m) {
  const reader = new FileReaderSync();
  const entries = {};
  for (const file of lastSections) entries[file.name] = [new Uint8Array(reader.readAsArrayBuffer(file.blob)), { level: 0 }];
  const zip = fflate.zipSync(entries);
  self.postMessage({ type: 'zipped', job: m.job, name: m.name, blob: new Blob([zip], { type: 'application/zip' }) });
}

// How much larger than the file each mode's section files are, measured as kqencode itself
// measures it for its manual: the sections of a million bytes, in each mode.
async function modeSizes(module) {
  const sample = new Uint8Array(1000000);
  const sizes = {};
  for (const mode of JSON.parse(modesText)) {
    const result = await module.kqEncode({ name: 'sample', bytes: sample.slice() }, { mode: mode.name }, null,
      (files) => files.reduce((sum, f) => sum + f.bytes.byteLength, 0));
    const bytes = result.files;
    if (result.status === 0 && bytes > 0) sizes[mode.name] = bytes / sample.length - 1;
  }
  return sizes;
}

let definitions = '';

// The WebAssembly, which the page carries deflated in base64.
function wasmBytes() {
  const text = atob(kqWasmBase64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return fflate.inflateSync(bytes);
}

let kqSuspendsNow = false;
let modesText = '[]';

function startModule(announce) {
  modulePromise = kqCreateModule({ wasmBinary: wasmBytes() }).then(async (module) => {
    module.kqInstall(definitions);
    kqSuspendsNow = module.kqSuspends();
    if (announce) {
      diskRoot = await openDisk();
      self.postMessage({ type: 'ready', features: module.kqFeatures(), storage: await storageInfo() });
      self.postMessage({ type: 'modeSizes', sizes: await modeSizes(module) });
    }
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
    modesText = m.modes;
    readers = m.readers;
    writer = m.writer;
    for (const port of readers) port.onmessage = onPiece;
    startModule(true);
    return;
  }
  if (m.type === 'storage') {
    storageInfo().then((storage) => self.postMessage({ type: 'storage', storage }));
    return;
  }
  queue = queue.then(() => run(m)).catch((e) => {
    // The module aborts where its memory runs short (nothing else stops it so): said in words.
    const text = String((e && e.message) || e);
    self.postMessage({ type: 'failed', job: m.job, message: /^Aborted\(/.test(text) ? 'Out of memory: the run was stopped' : text });
    // A run that aborted (out of memory) leaves the module in an unknown state: the next run
    // gets a new one.
    startModule(false);
  });
};

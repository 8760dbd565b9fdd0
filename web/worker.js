// The page's worker: reads the files it is given, runs the decoder or the encoder through the
// module (kqDecode and kqEncode of web/kq_glue.js), turns the console text into the lines a
// terminal shows, and hands the files back as Blobs. It follows the module in
// the page's worker text, so kqCreateModule is defined.
'use strict';

let modulePromise = null;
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

// A worker may read a file synchronously, and here that was the fastest road (File.arrayBuffer
// and a stream took longer for the same bytes).
function bytesOf(input) {
  if (input.file) return new Uint8Array(new FileReaderSync().readAsArrayBuffer(input.file));
  if (input.text !== undefined) return new TextEncoder().encode(input.text);
  return new Uint8Array(input.bytes);
}

// The bar: the run takes it from 0 to runShare (the share of the inputs scanned, or of the
// source encoded), making the files' Blobs from there to 1; the final checks of rebuilt
// files hold it where the run left it and show their own percentage in the text. Reading the
// files comes before and shows no value: the browser reports no progress for it.
const runShare = 0.8;

function progressReporter(job, doing) {
  let last = -Infinity;
  const send = (value, text) => {
    last = performance.now();
    self.postMessage({ type: 'progress', job: job, value: value, text: text });
  };
  send(0, doing + '… 0%');
  return {
    // From the module: phase "run" (value: share done) or "check" (value: that file's share).
    run: (phase, value) => {
      if (performance.now() - last < progressEvery) return;
      if (phase === 'check') send(runShare, 'Checking the rebuilt files… ' + Math.floor(value * 100) + '%');
      else send(runShare * value, doing + '… ' + Math.floor(value * 100) + '%');
    },
    files: (value) => send(runShare + (1 - runShare) * value, 'Preparing the files… ' + Math.floor(value * 100) + '%'),
  };
}

// The files go to the page as Blobs, made here: a Blob of a large file takes a copy, which on
// the page's thread would hold it up. A Blob grows from pieces (a Blob made of Blobs copies
// nothing), so that the bar moves while a large one is made. A section also brings the start
// of its text, to show.
const blobPiece = 16 << 20;
const shownBytes = 256 * 1024;

function filesForPage(files, withText, progress) {
  const total = files.reduce((sum, f) => sum + f.bytes.byteLength, 0);
  let done = 0;
  return files.map((file) => {
    let blob = new Blob([], { type: 'application/octet-stream' });
    for (let at = 0; at < file.bytes.byteLength; at += blobPiece) {
      const piece = file.bytes.subarray(at, at + blobPiece);
      blob = new Blob([blob, piece], { type: 'application/octet-stream' });
      done += piece.byteLength;
      if (file.bytes.byteLength > blobPiece) progress.files(done / total);
    }
    const entry = { name: file.name, size: file.bytes.byteLength, blob: blob };
    if (withText) entry.text = new TextDecoder('latin1').decode(file.bytes.subarray(0, shownBytes));
    return entry;
  });
}

// times: when the job arrived, when its files were read, when the run ended (performance.now).
function reply(type, job, result, times, progress) {
  const files = filesForPage(result.files, type === 'encoded', progress);
  self.postMessage({ type: type, job: job, report: screenLines(result.console), files: files,
                     encodedParts: result.encodedParts || [], seconds: (performance.now() - times[0]) / 1000,
                     readSeconds: (times[1] - times[0]) / 1000, runSeconds: (times[2] - times[1]) / 1000 });
}

async function run(m) {
  const module = await modulePromise;
  const started = performance.now();
  if (m.type === 'decode') {
    const inputs = [];
    for (const input of m.inputs) inputs.push({ name: input.name, bytes: bytesOf(input) });
    const read = performance.now();
    const progress = progressReporter(m.job, 'Decoding');
    const result = module.kqDecode(inputs, progress.run);
    reply('decoded', m.job, result, [started, read, performance.now()], progress);
  } else {
    const source = { name: m.source.name, bytes: bytesOf(m.source) };
    const read = performance.now();
    const progress = progressReporter(m.job, 'Encoding');
    const result = module.kqEncode(source, m.options, progress.run);
    reply('encoded', m.job, result, [started, read, performance.now()], progress);
  }
}

let definitions = '';

function startModule(announce) {
  modulePromise = kqCreateModule().then((module) => {
    module.kqInstall(definitions);
    if (announce) self.postMessage({ type: 'ready', features: module.kqFeatures() });
    return module;
  });
  modulePromise.catch((e) => self.postMessage({ type: 'failed', job: 0, message: String(e) }));
}

self.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'start') {
    definitions = m.definitions;
    startModule(true);
    return;
  }
  run(m).catch((e) => {
    self.postMessage({ type: 'failed', job: m.job, message: String((e && e.message) || e) });
    // A run that aborted (out of memory) leaves the module in an unknown state: the next run
    // gets a new one.
    startModule(false);
  });
};

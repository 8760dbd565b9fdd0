// The page's worker: reads the files it is given, runs the decoder or the encoder through the
// module (kqDecode and kqEncode of web/kq_glue.js), turns the console text into the lines a
// terminal shows, and hands the files back as transferable buffers. It follows the module in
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

function progressReporter(job) {
  let last = 0;
  return (phase, value) => {
    const now = performance.now();
    if (now - last < progressEvery) return;
    last = now;
    self.postMessage({ type: 'progress', job: job, phase: phase, value: value });
  };
}

// times: when the job arrived, when its files were read, when the run ended (performance.now).
function reply(type, job, result, times) {
  const files = result.files.map((f) => ({ name: f.name, bytes: f.bytes }));
  self.postMessage({ type: type, job: job, report: screenLines(result.console), files: files,
                     encodedParts: result.encodedParts || [], seconds: (times[2] - times[0]) / 1000,
                     readSeconds: (times[1] - times[0]) / 1000, runSeconds: (times[2] - times[1]) / 1000 },
                   files.map((f) => f.bytes.buffer));
}

async function run(m) {
  const module = await modulePromise;
  const started = performance.now();
  if (m.type === 'decode') {
    const inputs = [];
    for (const input of m.inputs) inputs.push({ name: input.name, bytes: bytesOf(input) });
    const read = performance.now();
    const result = module.kqDecode(inputs, progressReporter(m.job));
    reply('decoded', m.job, result, [started, read, performance.now()]);
  } else {
    const source = { name: m.source.name, bytes: bytesOf(m.source) };
    const read = performance.now();
    const result = module.kqEncode(source, m.options, progressReporter(m.job));
    reply('encoded', m.job, result, [started, read, performance.now()]);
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

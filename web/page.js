// SPDX-License-Identifier: MIT
// The page's script (main thread): the two views, the set of inputs, the drop zone, the
// encoder's form and the results. The work runs in a worker started from the page's own text,
// so that the page needs no request and works from file://; files go to it as File objects,
// which its readers (more workers, each joined to it by a port) read, and come back as Files
// on disk or Blobs, so that no copy of a large file is made on this thread.
'use strict';

const $ = (id) => document.getElementById(id);
const modes = JSON.parse($('kq-modes').textContent);
const scriptUrl = (id) => URL.createObjectURL(new Blob([$(id).textContent], { type: 'text/javascript' }));
const worker = new Worker(scriptUrl('kq-worker'));
// Four readers read a file two to three times as fast as one (bench/RESULTS.md); more gain little.
const readerCount = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
let ready = false;
let busy = false;
let nextJob = 1;
let storage = { disk: false, free: null };
let modeSizes = {};

// ---- status and progress, one of each view

const views = ['decode', 'encode'];
let shown = 'decode';
let running = null;  // the view whose job runs
const statusOf = { decode: { text: 'Starting…', value: undefined }, encode: { text: 'Starting…', value: undefined } };

function setStatus(view, text, value) {
  statusOf[view] = { text, value };
  if (view !== shown) return;
  $('status').textContent = text;
  if (value === undefined) $('progress').removeAttribute('value'); else $('progress').value = value;
}

// The live region: a line for each run's start, each file's verdict and each failure.
function announce(lines, fresh) {
  if (fresh) $('announce').replaceChildren();
  for (const line of lines) $('announce').append(element('p', { textContent: line }));
}

function setBusy(on) {
  busy = on;
  for (const id of ['decode-files', 'decode-paste', 'encode-start', 'download-all']) $(id).disabled = on || !ready;
}

// ---- views

function showView(name) {
  shown = name;
  for (const view of views) {
    $(view + '-view').hidden = view !== name;
    $('show-' + view).setAttribute('aria-pressed', String(view === name));
  }
  setStatus(name, statusOf[name].text, statusOf[name].value);
}
$('show-decode').addEventListener('click', () => showView('decode'));
$('show-encode').addEventListener('click', () => showView('encode'));

// ---- names, buttons and downloads

// A name that the run wrote, as a download name: never a path, never hidden or empty; control
// characters, those that reorder or hide text and those some systems refuse in a file's name
// become "_", as the browser saves them, so that a button says the name the file gets.
function downloadName(name) {
  const base = String(name).split(/[/\\]/).pop()
    .replace(/[\x00-\x1f\x7f-\x9f\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff"*:<>?|]/g, '_').replace(/^\.+/, '');
  return base === '' ? 'download' : base;
}

// What each button says it does, with the name of what it acts on.
function downloadLabel(name) {
  return 'Download ' + downloadName(name);
}
function damagedDownloadLabel(name) {
  return 'Download anyway (damaged): ' + downloadName(name);
}

function download(name, blob) {
  // As bytes of no known type (a Blob of a Blob copies nothing): the browser then saves the
  // file under its name, where for a file of text it would add ".txt" to a name without one.
  const url = URL.createObjectURL(blob.type === 'application/octet-stream' ? blob : new Blob([blob], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = downloadName(name);
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function sizeText(n) {
  if (n < 1024) return n + (n === 1 ? ' byte' : ' bytes');
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
  if (n < 1024 * 1024 * 1024) return (n / 1048576).toFixed(1) + ' MiB';
  return (n / 1073741824).toFixed(2) + ' GiB';
}

function element(tag, props, children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children || []) e.append(c);
  return e;
}

function button(text, onClick, className) {
  const b = element('button', { type: 'button', textContent: text, className: className || '' });
  b.addEventListener('click', onClick);
  return b;
}

// ---- the worker

// The bar shows no value while the worker reads the files, then what the worker reports.
function send(view, message) {
  message.job = nextJob++;
  running = view;
  setBusy(true);
  setStatus(view, 'Reading the files…');
  worker.postMessage(message);
}

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      ready = true;
      $('encode-size-row').hidden = !m.features.sizePerSection;
      $('encode-long-name-row').hidden = !m.features.longName;
      $('encode-recovery-row').hidden = !m.features.recovery;
      storage = m.storage;
      showStorageNote();
      setBusy(false);
      for (const view of views) setStatus(view, 'Ready', 0);
      if (wanted) decodeAll();
      break;
    case 'modeSizes':
      modeSizes = m.sizes;
      showModeNote();
      break;
    case 'storage':
      storage = m.storage;
      showStorageNote();
      break;
    case 'progress':
      if (running) setStatus(running, m.text, m.value);
      break;
    case 'decoded':
      showDecoded(m);
      break;
    case 'encoded':
      showEncoded(m);
      break;
    case 'zipped':
      setBusy(false);
      setStatus('encode', 'Done: ' + downloadName(m.name) + ' (' + sizeText(m.blob.size) + ')', 1);
      download(m.name, m.blob);
      break;
    case 'failed': {
      const view = running || shown;
      setBusy(false);
      running = null;
      setStatus(view, 'Failed: ' + m.message, 0);
      announce(['Failed: ' + m.message], false);
      if (view === 'decode' && wanted) decodeAll();
      break;
    }
  }
};
worker.onerror = (event) => {
  setBusy(false);
  setStatus(running || shown, 'Failed: the worker stopped: ' + (event.message || 'unknown error'), 0);
  running = null;
};
{
  const readerUrl = scriptUrl('kq-reader');
  const ports = [];
  for (let i = 0; i < readerCount; ++i) {
    const channel = new MessageChannel();
    new Worker(readerUrl).postMessage(null, [channel.port1]);
    ports.push(channel.port2);
  }
  // The writer of the rebuilt files on disk, beside the decoder (see web/writer.js).
  const writing = new MessageChannel();
  new Worker(scriptUrl('kq-writer')).postMessage(null, [writing.port1]);
  worker.postMessage({ type: 'start', definitions: $('kq-definitions').textContent, modes: $('kq-modes').textContent,
                       readers: ports, writer: writing.port2 }, [...ports, writing.port2]);
}

// ---- decode: the set of inputs

// Every input so far: {name, file} or {name, text}. Each change decodes the whole set again.
const inputs = [];
let pasted = 0;
let wanted = false;  // a change waits for the run in progress

// Where the rebuilt files go, and so how large they may be, said before any run.
function showStorageNote() {
  const total = inputs.reduce((sum, i) => sum + (i.file ? i.file.size : i.text.length), 0);
  // The sections' text is a third or more larger than the files it carries.
  const rebuilt = total * 0.75;
  let text;
  if (storage.disk) {
    text = 'Rebuilt files are written to this browser\'s storage for the page' +
      (storage.free !== null ? ' (' + sizeText(storage.free) + ' free)' : '') + ', so they may be as large as it holds.';
    if (storage.free !== null && rebuilt > storage.free) {
      text += ' These inputs may hold about ' + sizeText(rebuilt) + ' of files: more than that, so the run may fail for room.';
    }
  } else {
    text = (storage.why === 'noStorage'
      ? 'Here the browser gives the page no storage of its own (as for a page opened as a file), so it keeps rebuilt files ' +
        'in memory, which holds about 1 GiB of them in all. For larger files open the page from a web server (see the README), ' +
        'or use the kqdecode program.'
      : 'This browser cannot write rebuilt files to disk while it decodes, so it keeps them in memory, which holds about ' +
        '1 GiB of them in all. For larger files use Chrome or Edge (they write to disk), or the kqdecode program.');
    if (rebuilt > 1 << 30) text += ' These inputs may hold about ' + sizeText(rebuilt) + ' of files: too many for memory.';
  }
  $('storage-note').textContent = text;
}

function sameInput(a, b) {
  return a.file && b.file && a.name === b.name && a.file.size === b.file.size && a.file.lastModified === b.file.lastModified;
}

function addInputs(added) {
  let changed = false;
  for (const input of added) {
    if (inputs.some((i) => sameInput(i, input))) continue;
    inputs.push(input);
    changed = true;
  }
  if (changed) inputsChanged();
}

function inputsChanged() {
  const list = $('inputs-list');
  list.replaceChildren();
  inputs.forEach((input) => {
    const size = input.file ? input.file.size : new TextEncoder().encode(input.text).length;
    list.append(element('li', {}, [element('span', { className: 'name', textContent: input.name }), ' ' + sizeText(size) + ' ',
      button('Remove ' + input.name, () => {
        inputs.splice(inputs.indexOf(input), 1);
        inputsChanged();
      }, 'remove')]));
  });
  $('inputs-heading').textContent = inputs.length === 1 ? 'Input (1)' : 'Inputs (' + inputs.length + ')';
  $('inputs').hidden = inputs.length === 0;
  showStorageNote();
  if (inputs.length === 0) {
    $('decode-result').hidden = true;
    $('decode-report-box').hidden = true;
    setStatus('decode', 'Ready', 0);
    return;
  }
  wanted = true;
  decodeAll();
}

function decodeAll() {
  if (!ready || busy || !wanted) return;
  wanted = false;
  if (inputs.length === 0) return;
  // The last run's files are not offered while the next one is made (on disk they are removed
  // as it begins).
  $('decode-result').hidden = true;
  $('decode-report-box').hidden = true;
  announce(['Decoding ' + (inputs.length === 1 ? '1 input' : inputs.length + ' inputs')], true);
  send('decode', { type: 'decode', inputs: inputs.map((i) => (i.file ? { name: i.name, file: i.file } : { name: i.name, text: i.text })) });
}

$('clear-inputs').addEventListener('click', () => {
  inputs.length = 0;
  inputsChanged();
});

// ---- decode: the results

// The times of the last job, for the benchmark: until every piece of the files had been read,
// the run itself (which may have begun with the first piece), the making of the files' Blobs.
function noteTimes(m) {
  $('status').dataset.readSeconds = m.readSeconds;
  $('status').dataset.runSeconds = m.runSeconds;
  $('status').dataset.filesSeconds = m.filesSeconds;
}

function numbers(list) {
  return list.map((n) => '#' + n).join(', ');
}

// Ascending section numbers as the report lists them: each run of consecutive numbers as
// "first-last", "1,3-7,9".
function rangesText(list) {
  const parts = [];
  for (let i = 0; i < list.length;) {
    let j = i;
    while (j + 1 < list.length && list[j + 1] === list[j] + 1) ++j;
    parts.push(j === i ? String(list[i]) : list[i] + '-' + list[j]);
    i = j + 1;
  }
  return parts.join(',');
}

// A file's verdict in words: what is wrong, and what to do about it. {ok, text, short}
function verdictWords(v) {
  if (v.verdict === 'ok') {
    // As the report says it: "OK (#3,7 rebuilt from recovery sections)".
    const text = v.rebuilt.length === 0 ? 'OK' : 'OK (#' + rangesText(v.rebuilt) + ' rebuilt from recovery sections)';
    return { ok: true, text, short: text };
  }
  const parts = [];
  let short;
  if (v.verdict === 'lastSectionMissing') {
    short = 'last section not found';
    parts.push('Last section not found, so the file could not be checked: ask the sender for the last section, and add it here.');
  } else if (v.verdict === 'kept') {
    short = 'not written';
    parts.push('A file of this name existed and was not written.');
  } else if (v.verdict === 'nameTaken') {
    short = 'not written';
    parts.push('Another file of this name came first in this set, so this one was not written: decode its sections apart.');
  } else if (v.verdict === 'notWritten') {
    short = 'not written';
    parts.push('Nothing of the file could be written.');
  } else {
    short = 'CRC error';
    parts.push('CRC error: the file is damaged.');
  }
  const missing = [...new Set(v.missing)];
  const corrupted = [...new Set(v.corrupted)];
  if (missing.length > 0) {
    short += ', missing sections ' + numbers(missing);
    parts.push('Missing sections: ' + numbers(missing) + '. Ask the sender for ' + (missing.length === 1 ? 'it' : 'them') +
               ', and add ' + (missing.length === 1 ? 'it' : 'them') + ' here.');
  }
  if (corrupted.length > 0) {
    short += ', corrupted sections ' + numbers(corrupted);
    parts.push('Corrupted sections: ' + numbers(corrupted) + '. Ask the sender to send ' +
               (corrupted.length === 1 ? 'it' : 'them') + ' again, and add ' + (corrupted.length === 1 ? 'it' : 'them') + ' here.');
  }
  for (const list of v.verdict === 'notWritten' ? [] : v.notWritten || []) {
    short += ', sections ' + numbers(list.sections) + ' not written (' + list.cause + ')';
    parts.push('Sections not written: ' + numbers(list.sections) + ' (' + list.cause + '). They arrived; once the cause is ' +
               'mended, decode again.');
  }
  if (v.needed > 0) {
    const more = v.needed + (v.needed === 1 ? ' more section' : ' more sections');
    short += ', ' + more + ' needed';
    parts.push('Recovery: ' + more + ' needed (missing ones or recovery sections). With ' + (v.needed === 1 ? 'it' : 'them') +
               ' here, the rest are rebuilt from the recovery sections.');
  }
  if (v.cause) {
    short += ' (' + v.cause + ')';
    parts.push('Cause: ' + v.cause + '.');
  }
  if (parts.length === 1 && v.verdict === 'crcError') parts.push('Ask the sender to send every section again.');
  return { ok: false, text: parts.join(' '), short };
}

function card(v, file) {
  const words = verdictWords(v);
  const li = element('li', { className: 'card ' + (words.ok ? 'ok' : 'bad') }, [
    element('p', { className: 'name', textContent: downloadName(v.name) }),
    element('p', { className: 'size', textContent: file ? sizeText(file.size) : '' }),
    element('p', { className: words.ok ? 'verdict-ok' : 'verdict-bad', textContent: words.text }),
  ]);
  li.dataset.name = v.name;
  if (file && file.blob) {
    const b = button(words.ok ? downloadLabel(v.name) : 'Download anyway (damaged)', () => download(v.name, file.blob),
                     words.ok ? 'download' : 'download damaged');
    if (!words.ok) b.setAttribute('aria-label', damagedDownloadLabel(v.name));
    b.dataset.name = v.name;
    li.append(element('p', {}, [b]));
  }
  return li;
}

// What the status says of a decoding run: "Done" only when every file is OK.
function decodeStatus(m, verdicts) {
  const o = m.outcome;
  const bad = verdicts.filter((v) => !v.words.ok);
  const time = ' in ' + m.seconds.toFixed(2) + ' s';
  if (o.unread.length > 0) {
    const line = m.report.find((l) => l.startsWith('Unable to read ')) || 'Unable to read ' + o.unread[0];
    return 'Failed: ' + line;
  }
  if (verdicts.length === 0) return 'Failed: ' + (o.noData ? 'No KQencoded data found' : 'no file was rebuilt');
  if (bad.length > 0) {
    return 'Failed: ' + bad.map((v) => v.name + ': ' + v.words.short).join('; ') +
      (verdicts.length > bad.length ? ' (' + (verdicts.length - bad.length) + ' OK)' : '');
  }
  return 'Done' + time + ': ' + (verdicts.length === 1 ? verdicts[0].name + ' ' + verdicts[0].words.short : 'all ' + verdicts.length + ' files OK');
}

function showDecoded(m) {
  setBusy(false);
  running = null;
  noteTimes(m);
  const files = new Map(m.files.map((f) => [f.name, f]));
  const verdicts = m.outcome.files.map((v) => Object.assign({}, v, { words: verdictWords(v) }));
  const list = $('decode-files-list');
  list.replaceChildren();
  // The good files first, the damaged ones apart after them.
  for (const v of verdicts.filter((x) => x.words.ok)) list.append(card(v, files.get(v.name)));
  for (const v of verdicts.filter((x) => !x.words.ok)) list.append(card(v, files.get(v.name)));
  if (verdicts.length === 0) list.append(element('li', { className: 'card bad', textContent: 'No file was rebuilt.' }));
  const status = decodeStatus(m, verdicts);
  const failed = status.startsWith('Failed');
  setStatus('decode', status, failed ? 0 : 1);
  announce(verdicts.map((v) => v.name + ': ' + v.words.text).concat(failed ? [status] : []), false);
  $('decode-report').textContent = m.report.join('\n');
  $('decode-result').hidden = false;
  $('decode-report-box').hidden = false;
  if (wanted) decodeAll();
}

$('decode-files').addEventListener('change', (event) => {
  addInputs([...event.target.files].map((file) => ({ name: file.name, file: file })));
  event.target.value = '';
});
$('decode-paste').addEventListener('click', () => {
  const text = $('paste-text').value;
  if (text === '') return;
  addInputs([{ name: 'pasted text' + (++pasted === 1 ? '' : ' ' + pasted), text: text }]);
  $('paste-text').value = '';
});
const dropZone = $('drop-zone');
for (const type of ['dragenter', 'dragover']) {
  dropZone.addEventListener(type, (event) => { event.preventDefault(); dropZone.classList.add('over'); });
}
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('over');
  addInputs([...event.dataTransfer.files].map((file) => ({ name: file.name, file: file })));
});
// A file dropped beside the zone would make the browser leave the page for it.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

// ---- encode

for (const mode of modes) {
  $('encode-mode').append(element('option', { value: mode.name, textContent: mode.name, selected: mode.name === 'default' }));
}
// The mode's description from the definitions file, its figure in brackets (letters against
// bytes) left out: the size of the section files is the encoder's own, measured by the worker.
function showModeNote() {
  const mode = modes.find((m) => m.name === $('encode-mode').value);
  if (!mode) return;
  const size = modeSizes[mode.name];
  const description = mode.description.replace(/\s*\(\+\d+%\)/, '');
  $('mode-note').textContent = (size !== undefined ? 'Section files +' + Math.round(size * 100) + '% the size of the file. ' : '') +
    description;
}
$('encode-mode').addEventListener('change', showModeNote);
showModeNote();

// Lines per section and a size per section exclude each other: typing one clears the other.
$('encode-lines').addEventListener('input', () => { if ($('encode-lines').value !== '') $('encode-size').value = ''; });
$('encode-size').addEventListener('input', () => { if ($('encode-size').value !== '') $('encode-lines').value = ''; });

$('encode-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const file = $('encode-file').files[0];
  if (!ready || busy || !file) return;
  announce(['Encoding ' + file.name], true);
  send('encode', { type: 'encode', source: { name: file.name, file: file }, options: {
    mode: $('encode-mode').value,
    linesPerSection: Number($('encode-lines').value) || 0,
    sectionSize: $('encode-size').value.trim(),
    longName: $('encode-long-name').checked,
    recovery: $('encode-recovery').value.trim(),
  } });
});

async function copyText(blob, copy, label) {
  const text = await blob.text();
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // Without the clipboard API (file:// in some browsers): select and copy.
    const area = element('textarea', { value: text });
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  copy.textContent = 'Copied';
  setTimeout(() => { copy.textContent = label; }, 1500);
}

// A section is shown by its first lines, as text to select (no box to scroll, so no stop for
// the keyboard); its button copies it whole.
const shownLines = 12;

function sectionPreview(file) {
  const lines = file.text.split(/\r?\n/);
  const more = lines.length > shownLines + 1 || file.size > file.text.length;
  return lines.slice(0, shownLines).join('\n') + (more ? '\n[…: the whole section is copied or downloaded by its buttons]' : '');
}

let sectionFiles = [];

// A recovery section's file, as kqencode names it: the data sections' name with ".R" and the
// number (".R01", or ".R001" past 99), which sorts after all of theirs.
const isRecoveryFile = (file) => /\.R\d{2,3}$/.test(file.name);

function sectionsText(data, recovery) {
  return (data === 1 ? '1 section' : data + ' sections') +
    (recovery === 0 ? '' : ' and ' + (recovery === 1 ? '1 recovery section' : recovery + ' recovery sections'));
}

function showEncoded(m) {
  setBusy(false);
  running = null;
  noteTimes(m);
  sectionFiles = m.files;
  const list = $('sections-list');
  list.replaceChildren();
  const recoveryCount = m.files.filter(isRecoveryFile).length;
  const dataCount = m.files.length - recoveryCount;
  m.files.forEach((file, i) => {
    const label = isRecoveryFile(file) ? 'Copy recovery section ' + (i + 1 - dataCount) + ' of ' + recoveryCount
      : 'Copy section ' + (i + 1) + ' of ' + dataCount;
    const copy = button(label, () => copyText(file.blob, copy, label), 'copy');
    copy.dataset.name = file.name;
    const save = button(downloadLabel(file.name), () => download(file.name, file.blob), 'download');
    save.dataset.name = file.name;
    list.append(element('li', {}, [element('p', {}, [element('strong', { className: 'name', textContent: file.name }),
      ' ' + sizeText(file.size) + ' ', copy, ' ', save]), element('pre', { className: 'section-text', textContent: sectionPreview(file) })]));
  });
  $('download-all').hidden = m.files.length < 2;
  $('zip-note').textContent = m.files.length < 2 ? '' : '(one .zip of all ' + m.files.length + ')';
  $('encode-report').textContent = m.report.join('\n');
  $('encode-result').hidden = false;
  let status;
  if (m.status !== 0 || m.files.length === 0) {
    const line = m.report.filter((l) => l.trim() !== '' && !l.startsWith('Usage:')).pop() || 'no section was written';
    status = 'Failed: ' + line;
    setStatus('encode', status, 0);
  } else {
    status = 'Done in ' + m.seconds.toFixed(2) + ' s: ' + sectionsText(dataCount, recoveryCount);
    setStatus('encode', status, 1);
  }
  announce([status], false);
}

// The section files as one .zip, named after the first.
$('download-all').addEventListener('click', () => {
  if (!ready || busy || sectionFiles.length === 0) return;
  const stem = downloadName(sectionFiles[0].name).replace(/\.[^.]*$/, '') || 'sections';
  send('encode', { type: 'zip', name: stem + '.zip' });
});

// SPDX-License-Identifier: MIT
// The page's script (main thread): the two views, the drop zone, the encoder's form and the
// results. The work runs in a worker started from the page's own text, so that the page needs
// no request and works from file://; files go to it as File objects, which its readers (more
// workers, each joined to it by a port) read, and come back as Blobs, so that no copy of a
// large file is made on this thread.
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
let sectionFiles = [];

// ---- status and progress

function setStatus(text, value) {
  $('status').textContent = text;
  if (value === undefined) $('progress').removeAttribute('value'); else $('progress').value = value;
}

function setBusy(on) {
  busy = on;
  for (const id of ['decode-files', 'decode-paste', 'encode-start']) $(id).disabled = on || !ready;
}

// ---- views

function showView(name) {
  for (const view of ['decode', 'encode']) {
    $(view + '-view').hidden = view !== name;
    $('show-' + view).setAttribute('aria-pressed', String(view === name));
  }
}
$('show-decode').addEventListener('click', () => showView('decode'));
$('show-encode').addEventListener('click', () => showView('encode'));

// ---- downloads

// A name for a download: the name the run gave it, which the decoder's name rules already
// keep from being a path, hidden or empty; kept so here too for any name.
function downloadName(name) {
  const base = String(name).split(/[/\\]/).pop().replace(/[\x00-\x1f\x7f]/g, '_').replace(/^\.+/, '');
  return base === '' ? 'download' : base;
}

function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = downloadName(name);
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function sizeText(n) {
  if (n < 1024) return n + ' bytes';
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
  return (n / 1048576).toFixed(1) + ' MiB';
}

function element(tag, props, children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children || []) e.append(c);
  return e;
}

// ---- the worker

// The bar shows no value while the worker reads the files, then what the worker reports.
function send(message) {
  message.job = nextJob++;
  setBusy(true);
  setStatus('Reading the files…');
  worker.postMessage(message);
}

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      ready = true;
      $('encode-size-row').hidden = !m.features.sizePerSection;
      $('encode-long-name-row').hidden = !m.features.longName;
      setBusy(false);
      setStatus('Ready', 0);
      break;
    case 'progress':
      setStatus(m.text, m.value);
      break;
    case 'decoded':
      showDecoded(m);
      break;
    case 'encoded':
      showEncoded(m);
      break;
    case 'failed':
      setBusy(false);
      setStatus('Failed: ' + m.message, 0);
      break;
  }
};
worker.onerror = (event) => {
  setBusy(false);
  setStatus('The worker failed: ' + (event.message || 'unknown error'), 0);
};
{
  const readerUrl = scriptUrl('kq-reader');
  const ports = [];
  for (let i = 0; i < readerCount; ++i) {
    const channel = new MessageChannel();
    new Worker(readerUrl).postMessage(null, [channel.port1]);
    ports.push(channel.port2);
  }
  worker.postMessage({ type: 'start', definitions: $('kq-definitions').textContent, readers: ports }, ports);
}

// ---- decode

function decodeInputs(inputs) {
  if (!ready || busy || inputs.length === 0) return;
  send({ type: 'decode', inputs: inputs });
}

// The times of the last job, for the benchmark: until every piece of the files had been read,
// the run itself (which may have begun with the first piece), the making of the files' Blobs.
function noteTimes(m) {
  $('status').dataset.readSeconds = m.readSeconds;
  $('status').dataset.runSeconds = m.runSeconds;
  $('status').dataset.filesSeconds = m.filesSeconds;
}

function showDecoded(m) {
  setBusy(false);
  noteTimes(m);
  setStatus('Done in ' + m.seconds.toFixed(2) + ' s', 1);
  const verdicts = new Map();
  for (const line of m.report) {
    const match = /^File: (.*?)\s*- (.*)$/.exec(line);
    if (match) verdicts.set(match[1], match[2]);
  }
  const list = $('decode-files-list');
  list.replaceChildren();
  for (const file of m.files) {
    const verdict = verdicts.get(file.name) || '';
    const button = element('button', { type: 'button', textContent: 'Download ' + file.name, className: 'download' });
    button.dataset.name = file.name;
    button.addEventListener('click', () => download(file.name, file.blob));
    list.append(element('li', {}, [button, ' ' + sizeText(file.size) + ' ',
      element('span', { className: verdict === 'OK' ? 'verdict-ok' : 'verdict-bad', textContent: verdict })]));
  }
  if (m.files.length === 0) list.append(element('li', { textContent: 'None' }));
  const notes = $('decode-notes');
  notes.replaceChildren();
  for (const name of m.encodedParts) {
    notes.append(element('li', { textContent: name + ': holds quoted-printable or base64 mail parts, which this page ' +
      'reads as they stand. The kqdecode program reads them; or save the message as text in your mail program and drop that file.' }));
  }
  $('decode-report').textContent = m.report.join('\n');
  $('decode-result').hidden = false;
}

$('decode-files').addEventListener('change', (event) => {
  decodeInputs([...event.target.files].map((file) => ({ name: file.name, file: file })));
  event.target.value = '';
});
$('decode-paste').addEventListener('click', () => {
  const text = $('paste-text').value;
  if (text !== '') decodeInputs([{ name: 'pasted text', text: text }]);
});
const dropZone = $('drop-zone');
for (const type of ['dragenter', 'dragover']) {
  dropZone.addEventListener(type, (event) => { event.preventDefault(); dropZone.classList.add('over'); });
}
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('over');
  decodeInputs([...event.dataTransfer.files].map((file) => ({ name: file.name, file: file })));
});
// A file dropped beside the zone would make the browser leave the page for it.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

// ---- encode

for (const mode of modes) {
  $('encode-mode').append(element('option', { value: mode.name, textContent: mode.name, title: mode.description,
                                              selected: mode.name === 'default' }));
}
function showModeNote() {
  const mode = modes.find((m) => m.name === $('encode-mode').value);
  $('mode-note').textContent = mode ? mode.description : '';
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
  send({ type: 'encode', source: { name: file.name, file: file }, options: {
    mode: $('encode-mode').value,
    linesPerSection: Number($('encode-lines').value) || 0,
    sectionSize: $('encode-size').value.trim(),
    longName: $('encode-long-name').checked,
  } });
});

async function copyText(blob, button) {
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
  button.textContent = 'Copied';
  setTimeout(() => { button.textContent = 'Copy'; }, 1500);
}

function showEncoded(m) {
  setBusy(false);
  noteTimes(m);
  setStatus('Done in ' + m.seconds.toFixed(2) + ' s', 1);
  sectionFiles = m.files;
  const list = $('sections-list');
  list.replaceChildren();
  for (const file of m.files) {
    const copy = element('button', { type: 'button', textContent: 'Copy', className: 'copy' });
    copy.dataset.name = file.name;
    copy.addEventListener('click', () => copyText(file.blob, copy));
    const save = element('button', { type: 'button', textContent: 'Download', className: 'download' });
    save.dataset.name = file.name;
    save.addEventListener('click', () => download(file.name, file.blob));
    // A long section is shown in part (the worker sent its start), and copied and saved whole.
    const text = element('pre', { className: 'section-text', textContent:
      file.size > file.text.length ? file.text + '\n[… shown in part: copy or download it for the whole section]' : file.text });
    list.append(element('li', {}, [element('strong', { textContent: file.name }), ' ' + sizeText(file.size) + ' ',
      copy, ' ', save, text]));
  }
  $('download-all').hidden = m.files.length < 2;
  $('encode-report').textContent = m.report.join('\n');
  $('encode-result').hidden = false;
}
// Chromium drops a page's downloads past ten within a second, so the section files go one
// after another, a little apart.
const downloadGap = 150;

$('download-all').addEventListener('click', () => {
  const files = sectionFiles;
  $('download-all').disabled = true;
  files.forEach((file, i) => setTimeout(() => {
    download(file.name, file.blob);
    if (i === files.length - 1) $('download-all').disabled = false;
  }, i * downloadGap));
});

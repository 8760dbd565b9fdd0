// SPDX-License-Identifier: MIT
// A file of the largest size the format carries (2 GiB less a byte), made for the test and
// never stored, rebuilt by the page in a browser with a profile of its own (its storage for the
// page on disk) from its 117 section files: "OK", the download the same bytes as the source
// (SHA-256), and the WebAssembly memory a small part of the file's size. And a file of 512 MiB
// whose lost sections are rebuilt from 260 MiB of recovery sections, which wait on disk too.
'use strict';
const crypto = require('crypto');
const { after, before, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const kq = require('./support');

const size = 2147483647;
let context;
let server;

before(async () => {
  server = await kq.servePage();
  context = await kq.launchWithProfile();
});

after(async () => {
  if (context) await context.close();
  if (server) await server.close();
  kq.removeScratchDirs();
});

// A file of random bytes, written and hashed 64 MiB at a time; returns its SHA-256.
function randomFile(file, bytes) {
  const hash = crypto.createHash('sha256');
  const out = fs.openSync(file, 'w');
  const block = Buffer.alloc(64 << 20);
  for (let done = 0; done < bytes; done += block.length) {
    const piece = block.subarray(0, Math.min(block.length, bytes - done));
    crypto.randomFillSync(piece);
    hash.update(piece);
    fs.writeSync(out, piece);
  }
  fs.closeSync(out);
  return hash.digest('hex');
}

// The largest WebAssembly memory of the page's workers.
async function moduleMemory(page) {
  let memory = 0;
  for (const w of page.workers()) {
    memory = Math.max(memory, await w.evaluate(async () => (typeof modulePromise === 'object' ? (await modulePromise).kqMemoryBytes() : 0)));
  }
  return memory;
}

function sha256(file) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    fs.createReadStream(file).on('data', (d) => hash.update(d)).on('end', () => resolve(hash.digest('hex'))).on('error', reject);
  });
}

test('rebuilds a file of 2 GiB less a byte, OK, with its bytes on disk', async () => {
  const dir = kq.scratchDir('large');
  const source = path.join(dir, 'large.bin');
  const expected = randomFile(source, size);
  fs.mkdirSync(path.join(dir, 'sections'));
  kq.run(kq.kqencode, ['--short-names', '-b', '24M', '../large.bin'], path.join(dir, 'sections'));
  fs.rmSync(source);
  const sections = fs.readdirSync(path.join(dir, 'sections')).sort().map((n) => path.join(dir, 'sections', n));
  assert.equal(sections.length, 117);

  const page = await kq.openPage(context, server.url);
  assert.match(await page.textContent('#storage-note'), /^Rebuilt files are written to this browser's storage for the page/);
  const status = await kq.finished(page, () => page.setInputFiles('#decode-files', sections));
  assert.match(status, /^Done in [\d.]+ s: LARGE\.BIN OK$/);
  assert.match(await page.textContent('#decode-files-list'), /LARGE\.BIN2\.00 GiBOK/);
  const memory = await moduleMemory(page);
  assert.ok(memory > 0 && memory < 256 << 20, 'the WebAssembly memory grew to ' + memory + ' bytes');
  fs.rmSync(path.join(dir, 'sections'), { recursive: true });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
  assert.equal(download.suggestedFilename(), 'LARGE.BIN');
  const rebuilt = await download.path();
  assert.equal(fs.statSync(rebuilt).size, size);
  assert.equal(await sha256(rebuilt), expected);
  await download.delete();
  assert.deepEqual(page.kqErrors, []);
});

test('rebuilds lost sections of a 512 MiB file from its recovery sections, which wait on disk', async () => {
  const dir = kq.scratchDir('large-recovery');
  const source = path.join(dir, 'spare.bin');
  const expected = randomFile(source, 512 << 20);
  fs.mkdirSync(path.join(dir, 'sections'));
  kq.run(kq.kqencode, ['--short-names', '-b', '32M', '-r', '50%', '../spare.bin'], path.join(dir, 'sections'));
  fs.rmSync(source);
  const names = fs.readdirSync(path.join(dir, 'sections')).sort();
  assert.equal(names.filter((n) => /\.R\d+$/.test(n)).length, 11);
  assert.equal(names.length, 22 + 11);
  const lost = ['SPARE.K02', 'SPARE.K07', 'SPARE.K11', 'SPARE.K22'];
  const inputs = names.filter((n) => !lost.includes(n)).map((n) => path.join(dir, 'sections', n));

  const page = await kq.openPage(context, server.url);
  const status = await kq.finished(page, () => page.setInputFiles('#decode-files', inputs));
  assert.match(status, /^Done in [\d.]+ s: SPARE\.BIN OK \(#2,7,11,22 rebuilt from recovery sections\)$/);
  // Kept in memory, the recovery sections' data alone would take 260 MiB.
  const memory = await moduleMemory(page);
  assert.ok(memory > 0 && memory < 256 << 20, 'the WebAssembly memory grew to ' + memory + ' bytes');
  fs.rmSync(path.join(dir, 'sections'), { recursive: true });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
  const rebuilt = await download.path();
  assert.equal(await sha256(rebuilt), expected);
  await download.delete();
  assert.deepEqual(page.kqErrors, []);
});

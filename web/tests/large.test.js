// SPDX-License-Identifier: MIT
// A file of the largest size the format carries (2 GiB less a byte), made for the test and
// never stored, rebuilt by the page in a browser with a profile of its own (its storage for the
// page on disk) from its 117 section files: "OK", the download the same bytes as the source
// (SHA-256), and the WebAssembly memory a small part of the file's size.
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

function sha256(file) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    fs.createReadStream(file).on('data', (d) => hash.update(d)).on('end', () => resolve(hash.digest('hex'))).on('error', reject);
  });
}

test('rebuilds a file of 2 GiB less a byte, OK, with its bytes on disk', async () => {
  const dir = kq.scratchDir('large');
  const source = path.join(dir, 'large.bin');
  // Random bytes, written and hashed 64 MiB at a time.
  const hash = crypto.createHash('sha256');
  const out = fs.openSync(source, 'w');
  const block = Buffer.alloc(64 << 20);
  for (let done = 0; done < size; done += block.length) {
    const piece = block.subarray(0, Math.min(block.length, size - done));
    crypto.randomFillSync(piece);
    hash.update(piece);
    fs.writeSync(out, piece);
  }
  fs.closeSync(out);
  const expected = hash.digest('hex');
  fs.mkdirSync(path.join(dir, 'sections'));
  kq.run(kq.kqencode, ['-b', '24M', '../large.bin'], path.join(dir, 'sections'));
  fs.rmSync(source);
  const sections = fs.readdirSync(path.join(dir, 'sections')).sort().map((n) => path.join(dir, 'sections', n));
  assert.equal(sections.length, 117);

  const page = await kq.openPage(context, server.url);
  assert.match(await page.textContent('#storage-note'), /^Rebuilt files are written to this browser's storage for the page/);
  const status = await kq.finished(page, () => page.setInputFiles('#decode-files', sections));
  assert.match(status, /^Done in [\d.]+ s: LARGE\.BIN OK$/);
  assert.match(await page.textContent('#decode-files-list'), /LARGE\.BIN2\.00 GiBOK/);
  let memory = 0;
  for (const w of page.workers()) {
    memory = Math.max(memory, await w.evaluate(async () => (typeof modulePromise === 'object' ? (await modulePromise).kqMemoryBytes() : 0)));
  }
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

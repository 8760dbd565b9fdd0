// SPDX-License-Identifier: MIT
// The page in a real browser, opened from file:// and from a static server on 127.0.0.1, and
// as a browser without WebAssembly suspension runs it (it then reads every input before it
// decodes): it rebuilds files from the native encoder's sections byte for byte (in order,
// shuffled, from a mailbox, quoted in replies, pasted), reports missing and damaged sections
// as the program does, encodes the same sections as the native encoder (by lines and by size,
// saved one by one and as one .zip), and makes no request once it has loaded.
'use strict';
const { spawnSync } = require('child_process');
const { unzipSync } = require('fflate');
const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const kq = require('./support');

const sectionCount = 8;
let browser;
let server;
let fixture;

// A 20000-byte file and its sections of 50 lines (NOTES.KQ1 to NOTES.KQ8), a damaged copy of
// the second (one letter of a data line changed), a mailbox holding every section, a reply
// that quotes every section, and a mailbox of replies that quote a section each, in the ways
// mail programs quote.
function makeFixture() {
  const dir = kq.scratchDir('fixture');
  const source = path.join(dir, 'notes.bin');
  fs.writeFileSync(source, kq.randomBytes(20000, 18));
  kq.run(kq.kqencode, ['--short-names', '-s', '50', source], dir);
  const sections = [];
  for (let i = 1; i <= sectionCount; ++i) sections.push(path.join(dir, 'NOTES.KQ' + i));

  fs.mkdirSync(path.join(dir, 'damaged'));
  const damaged = path.join(dir, 'damaged', 'NOTES.KQ2');
  const lines = fs.readFileSync(sections[1], 'latin1').split('\r\n');
  const data = lines[5];
  lines[5] = data.slice(0, 10) + (data[10] === 'A' ? 'B' : 'A') + data.slice(11);
  fs.writeFileSync(damaged, lines.join('\r\n'), 'latin1');

  const mailbox = path.join(dir, 'inbox.mbox');
  fs.writeFileSync(mailbox, sections.map((file, i) =>
    'From alice@example.org Thu Jan  1 10:0' + i + ':00 2026\n' +
    'From: Alice <alice@example.org>\nTo: bob@example.org\nSubject: notes ' + (i + 1) + '/' + sectionCount + '\n\n' +
    'Here is the next part.\n\n' + fs.readFileSync(file, 'latin1') + '\n\n').join(''), 'latin1');

  const quoted = (file, prefix) => fs.readFileSync(file, 'latin1').split('\r\n').map((line) => prefix + line).join('\r\n');
  const reply = path.join(dir, 'reply.txt');
  fs.writeFileSync(reply, 'On Thu, 1 Jan 2026, Alice wrote:\n' + sections.map((file) => quoted(file, '> ')).join('\n> \n') +
    '\n\nThanks, all of it arrived.\n', 'latin1');
  const prefixes = ['> ', '>> ', '| ', '> > ', '>', '\t| ', '> ', '>> '];
  const replies = path.join(dir, 'replies.mbox');
  fs.writeFileSync(replies, sections.map((file, i) =>
    'From bob@example.org Fri Jan  2 09:0' + i + ':00 2026\n' +
    'From: Bob <bob@example.org>\nTo: alice@example.org\nSubject: Re: notes ' + (i + 1) + '/' + sectionCount + '\n\n' +
    'Alice wrote:\n' + quoted(file, prefixes[i]) + '\n\nGot it.\n\n').join(''), 'latin1');
  return { dir, source, sections, damaged, mailbox, reply, replies };
}

// CRC-32 of bytes, as the name lines carry it.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The one name line of a short name, as kqencode writes it: bytes outside A-Z, a-z, 0-9 and
// "._-+" written "%XX".
function nameLines(name) {
  const bytes = Buffer.from(name, 'utf8');
  let piece = '';
  for (const b of bytes) {
    const c = String.fromCharCode(b);
    piece += /[A-Za-z0-9._+-]/.test(c) ? c : '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }
  return 'KQencode NAME 1/1 ' + crc32(bytes).toString(16).toUpperCase().padStart(8, '0') + ' ' + piece + '\r\n';
}

// The section with another name in its 8.3 field (latin1 text), its header check made anew:
// the CRC-32 register over the name, the header line with "AAAA" at 15 to 18, low 16 bits,
// four letters A-P, least significant first.
function withShortName(section, name) {
  const lines = section.replace(/\[[^\]]*\]/, '[' + name + ']').split('\r\n');
  const blank = lines[1].slice(0, 15) + 'AAAA' + lines[1].slice(19);
  const check = (crc32(Buffer.from(name + blank, 'latin1')) ^ 0xffffffff) & 0xffff;
  let letters = '';
  for (let i = 0; i < 4; ++i) letters += String.fromCharCode(65 + ((check >> (4 * i)) & 15));
  lines[1] = blank.slice(0, 15) + letters + blank.slice(19);
  return lines.join('\r\n');
}

before(async () => {
  fixture = makeFixture();
  fs.mkdirSync(kq.artifacts, { recursive: true });
  browser = await kq.launchBrowser();
  server = await kq.servePage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  kq.removeScratchDirs();
});

// Decodes the inputs (paths, or {paste: text}) as the page's only ones; returns the report's
// text and the status.
async function decode(page, inputs) {
  await kq.clearInputs(page);
  const status = await kq.finished(page, async () => {
    if (inputs.paste !== undefined) {
      if (!(await page.isVisible('#paste-text'))) await page.click('#paste summary');
      await page.fill('#paste-text', inputs.paste);
      await page.click('#decode-paste');
    } else {
      await page.setInputFiles('#decode-files', inputs);
    }
  });
  return { report: await page.textContent('#decode-report'), status };
}

// Encodes with the form as it is filled in; the status must say the run is done.
async function encode(page) {
  const status = await kq.finished(page, () => page.click('#encode-start'));
  assert.match(status, /^Done/);
}

// Chromium drops a page's downloads past ten within a second: the tests keep below that.
const downloadTimes = new WeakMap();  // page -> when its downloads began

async function oneDownload(page, click) {
  const times = downloadTimes.get(page) || [];
  downloadTimes.set(page, times);
  if (times.length >= 10) await new Promise((resolve) => setTimeout(resolve, Math.max(0, times[times.length - 10] + 1100 - Date.now())));
  times.push(Date.now());
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return download;
}

// Clicks "Download every section file": one .zip; returns {name: Buffer} of what it holds.
async function downloadAll(page, zipName) {
  const download = await oneDownload(page, () => page.click('#download-all'));
  assert.equal(download.suggestedFilename(), zipName);
  const files = {};
  for (const [name, bytes] of Object.entries(unzipSync(fs.readFileSync(await download.path())))) files[name] = Buffer.from(bytes);
  return files;
}

// Clicks every download button in the list; returns {name: Buffer}.
async function downloads(page, listSelector) {
  const files = {};
  for (const button of await page.$$(listSelector + ' button.download')) {
    const download = await oneDownload(page, () => button.click());
    files[download.suggestedFilename()] = fs.readFileSync(await download.path());
  }
  return files;
}

const shuffled = [5, 2, 7, 0, 3, 6, 1, 4];
const decodeCases = [
  { name: 'sections in order', inputs: () => fixture.sections, whole: true },
  { name: 'sections shuffled', inputs: () => shuffled.map((i) => fixture.sections[i]), whole: true },
  { name: 'every section inside a mailbox', inputs: () => [fixture.mailbox], whole: true },
  { name: 'every section quoted in a reply', inputs: () => [fixture.reply], whole: true },
  { name: 'a mailbox of replies, each quoting a section', inputs: () => [fixture.replies], whole: true },
  { name: 'one section missing', inputs: () => fixture.sections.filter((f, i) => i !== 2), report: /^- missing sections {3}: #3$/m,
    status: 'Failed: NOTES.BIN: CRC error, missing sections #3' },
  { name: 'one section damaged', inputs: () => fixture.sections.map((f, i) => (i === 1 ? fixture.damaged : f)),
    report: /^- corrupted sections : #2$/m, status: 'Failed: NOTES.BIN: CRC error, corrupted sections #2' },
];

// Where the page comes from: the page itself from file:// and from the server, and the page as
// a browser without WebAssembly suspension runs it, from file://.
const origins = [
  { name: 'the page from file://', label: 'file', url: () => 'file://' + kq.pagePath },
  { name: 'the page from http://', label: 'http', url: () => server.url },
  { name: 'the page without WebAssembly suspension, from file://', label: 'plain',
    url: () => 'file://' + kq.pageWithoutSuspension(kq.scratchDir('plain')) },
];

for (const origin of origins) {
  describe(origin.name, () => {
    let context;
    let page;
    let loaded = false;
    const lateRequests = [];
    const errors = [];

    before(async () => {
      context = await browser.newContext({ acceptDownloads: true });
      // blob: and data: URLs name objects the page holds in memory (its worker, its downloads):
      // reading them goes to no server.
      context.on('request', (request) => {
        if (loaded && !/^(blob|data):/.test(request.url())) lateRequests.push(request.url());
      });
      page = await context.newPage();
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('load', () => { loaded = true; });
      await page.goto(origin.url());
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready');
    });

    after(async () => {
      if (context) await context.close();
    });

    for (const c of decodeCases) {
      test('decodes ' + c.name, async () => {
        const { report, status } = await decode(page, c.inputs());
        if (c.whole) {
          assert.match(status, /^Done in [\d.]+ s: NOTES\.BIN OK$/);
          assert.match(report, /^File: NOTES\.BIN {6}- OK$/m);
          const files = await downloads(page, '#decode-files-list');
          assert.deepEqual(Object.keys(files), ['NOTES.BIN']);
          assert.ok(files['NOTES.BIN'].equals(fs.readFileSync(fixture.source)), 'the rebuilt file differs from the source');
        } else {
          assert.equal(status, c.status);
          assert.match(report, /^File: NOTES\.BIN {6}- CRC error$/m);
          assert.match(report, c.report);
        }
        if (c.name === 'sections in order') await page.screenshot({ path: path.join(kq.artifacts, 'decode-' + origin.label + '.png'), fullPage: true });
      });
    }

    test('decodes pasted text the same as the program', async () => {
      const dir = kq.scratchDir('paste');
      fs.writeFileSync(path.join(dir, 'letter.txt'), 'Dear Bob,\nthe notes are attached.\n');
      kq.run(kq.kqencode, ['letter.txt'], dir);
      const text = 'Forwarded:\n\n' + fs.readFileSync(path.join(dir, 'LETTER.KQE'), 'latin1');
      const { report } = await decode(page, { paste: text });
      fs.writeFileSync(path.join(dir, 'pasted text'), text, 'latin1');
      fs.mkdirSync(path.join(dir, 'out'));
      const native = kq.run(kq.kqdecode, ['../pasted text'], path.join(dir, 'out'));
      // The page shows what a terminal shows of the program's console.
      const shown = native.split('\r\n').map((line) => line.replace(/^.*\r/, '').trimEnd()).join('\n').trimEnd();
      assert.equal(report.trimEnd(), shown);
      const files = await downloads(page, '#decode-files-list');
      assert.equal(files['letter.txt'].toString(), 'Dear Bob,\nthe notes are attached.\n');
    });

    if (origin.label !== 'plain') {
      // The decoder's percentages drive the bar (the programs write them on a terminal only):
      // fed the sections of a 1.5 MiB file a piece of 128 KiB every 25 ms, the module reports
      // the share decoded while it runs, rising.
      test('reports how far the decoder has come while an input is still arriving', async () => {
        const dir = kq.scratchDir('slow');
        fs.writeFileSync(path.join(dir, 'big.bin'), kq.randomBytes(1536 * 1024, 5));
        kq.run(kq.kqencode, ['-s', '2000', 'big.bin'], dir);
        const text = fs.readdirSync(dir).filter((n) => n.startsWith('BIG.')).sort()
          .map((n) => fs.readFileSync(path.join(dir, n), 'latin1')).join('');
        let worker = null;
        for (const w of page.workers()) if (await w.evaluate(() => typeof modulePromise === 'object')) worker = w;
        const progress = await worker.evaluate(async (text) => {
          const module = await modulePromise;
          const bytes = new TextEncoder().encode(text);
          const piece = 128 * 1024;
          const input = new Input('slow', bytes.length, piece);
          let next = 0;
          const timer = setInterval(() => {
            if (next < input.pieces.length) input.arrived(next, bytes.subarray(next * piece, ++next * piece));
            if (next === input.pieces.length) clearInterval(timer);
          }, 25);
          const values = [];
          await module.kqDecode([input], (phase, value) => values.push([phase, value]), () => [], null);
          return values;
        }, text);
        const run = progress.filter(([phase]) => phase === 'run').map(([, value]) => value);
        assert.ok(run.length >= 2, 'percentages: ' + JSON.stringify(progress));
        assert.ok(run.every((v, i) => v < 1 && (i === 0 || v > run[i - 1])), JSON.stringify(run));
      });
    }

    // Each case: the page's form filled in, and the native encoder's options that must give
    // the same section files, saved with the button of each or all at once in a .zip. The two
    // modes take the two group kernels of each direction.
    const encodeCases = [
      { name: 'by lines, mode base85', mode: 'base85', lines: '3', native: ['-s', '3', '-c', 'base85'], all: true },
      { name: 'by size, mode default', mode: 'default', size: '2k', native: ['-b', '2k'] },
    ];
    for (const c of encodeCases) {
      test('encodes a file ' + c.name + ' into the sections the program writes, which both rebuild', async () => {
        const dir = kq.scratchDir('encode');
        const source = path.join(dir, 'photo.jpeg');
        fs.writeFileSync(source, kq.randomBytes(5000, 7));
        await page.click('#show-encode');
        await page.setInputFiles('#encode-file', source);
        await page.selectOption('#encode-mode', c.mode);
        await page.fill('#encode-lines', c.lines || '');
        await page.fill('#encode-size', c.size || '');
        await encode(page);
        if (c.mode === 'base85') await page.screenshot({ path: path.join(kq.artifacts, 'encode-' + origin.label + '.png'), fullPage: true });
        const sections = c.all ? await downloadAll(page, 'PHOTO.zip') : await downloads(page, '#sections-list');

        fs.mkdirSync(path.join(dir, 'native'));
        kq.run(kq.kqencode, [...c.native, source], path.join(dir, 'native'));
        const native = fs.readdirSync(path.join(dir, 'native')).sort();
        assert.deepEqual(Object.keys(sections).sort(), native);
        assert.ok(native.length > (c.all ? 10 : 1));
        fs.mkdirSync(path.join(dir, 'page'));
        for (const name of native) {
          assert.ok(sections[name].equals(fs.readFileSync(path.join(dir, 'native', name))), name + ' differs');
          fs.writeFileSync(path.join(dir, 'page', name), sections[name]);
        }
        fs.mkdirSync(path.join(dir, 'rebuilt'));
        kq.run(kq.kqdecode, ['../page/*'], path.join(dir, 'rebuilt'));
        assert.ok(fs.readFileSync(path.join(dir, 'rebuilt', 'photo.jpeg')).equals(fs.readFileSync(source)));

        if (origin.label === 'http' && c.mode === 'base85') {
          // The copy button puts the section's text on the clipboard.
          await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(server.url).origin });
          const label = await page.textContent('#sections-list button.copy');
          assert.equal(label, 'Copy section 1 of ' + native.length);
          await page.click('#sections-list button.copy');
          await page.waitForFunction(() => document.querySelector('#sections-list button.copy').textContent === 'Copied');
          const copied = await page.evaluate(() => navigator.clipboard.readText());
          assert.equal(copied, sections[native[0]].toString('latin1'));
        }
        await page.click('#show-decode');
        assert.match((await decode(page, native.map((name) => path.join(dir, 'page', name)))).status, /^Done/);
        const rebuilt = await downloads(page, '#decode-files-list');
        assert.ok(rebuilt['photo.jpeg'].equals(fs.readFileSync(source)), 'the page rebuilt another file');
      });
    }

    test('says what the program says of a size too small for a section', async () => {
      const dir = kq.scratchDir('small');
      const source = path.join(dir, 'tiny.txt');
      fs.writeFileSync(source, 'x'.repeat(400));
      await page.click('#show-encode');
      await page.setInputFiles('#encode-file', source);
      await page.selectOption('#encode-mode', 'default');
      await page.fill('#encode-lines', '');
      await page.fill('#encode-size', '100');
      const status = await kq.finished(page, () => page.click('#encode-start'));
      const report = await page.textContent('#encode-report');
      const native = spawnSync(kq.kqencode, ['-b', '100', source], { cwd: dir, encoding: 'latin1' });
      assert.equal(native.status, 2);
      const line = native.stdout.split('\n').map((l) => l.trimEnd()).filter(Boolean).pop();
      assert.ok(report.split('\n').includes(line), 'the page does not say "' + line + '"');
      assert.equal(status, 'Failed: ' + line);
      assert.deepEqual(await page.$$eval('#sections-list li', (items) => items.length), 0);
      await page.click('#show-decode');
    });

    test('carries the file\'s own name as the program does, and not with --short-names', async () => {
      const dir = kq.scratchDir('long-name');
      const name = 'My Holiday Photos.zip';
      const source = path.join(dir, name);
      fs.writeFileSync(source, kq.randomBytes(2000, 9));
      await page.click('#show-encode');
      await page.setInputFiles('#encode-file', source);
      await page.selectOption('#encode-mode', 'default');
      await page.fill('#encode-lines', '10');
      assert.ok(await page.isChecked('#encode-long-name'), 'carried by default');
      await encode(page);
      const sections = await downloads(page, '#sections-list');

      await page.uncheck('#encode-long-name');
      await encode(page);
      const shortOnly = await downloads(page, '#sections-list');
      await page.check('#encode-long-name');
      fs.mkdirSync(path.join(dir, 'short'));
      kq.run(kq.kqencode, ['--short-names', '-s', '10', source], path.join(dir, 'short'));
      for (const file of fs.readdirSync(path.join(dir, 'short'))) {
        assert.ok(shortOnly[file].equals(fs.readFileSync(path.join(dir, 'short', file))), file + ' differs (--short-names)');
      }

      fs.mkdirSync(path.join(dir, 'native'));
      kq.run(kq.kqencode, ['-s', '10', source], path.join(dir, 'native'));
      const native = fs.readdirSync(path.join(dir, 'native')).sort();
      assert.deepEqual(Object.keys(sections).sort(), native);
      assert.ok(native.length > 1);
      const paths = [];
      for (const file of native) {
        assert.ok(sections[file].equals(fs.readFileSync(path.join(dir, 'native', file))), file + ' differs');
        assert.ok(sections[file].toString('latin1').startsWith('KQencode NAME 1/1 '), file + ' has no name line');
        paths.push(path.join(dir, 'native', file));
      }

      await page.click('#show-decode');
      const { report } = await decode(page, paths);
      assert.match(report, /^File name {4}: MY_HOLID\.ZIP \(My Holiday Photos\.zip\) \[1\/\d\]$/m);
      assert.match(report, /^File: My Holiday Photos\.zip - OK$/m);
      const files = await downloads(page, '#decode-files-list');
      assert.deepEqual(Object.keys(files), [name]);
      assert.ok(files[name].equals(fs.readFileSync(source)), 'the rebuilt file differs from the source');
    });

    // The decoder's name rules, for the 8.3 field and for name lines: the page writes, shows and
    // offers what the program writes and shows, and each button and its download carry the
    // name the report shows.
    test('applies the name rules of the program', async () => {
      const dir = kq.scratchDir('names');
      fs.writeFileSync(path.join(dir, 'SAFE.TXT'), 'the bytes of the file\n');
      kq.run(kq.kqencode, ['SAFE.TXT'], dir);
      const section = fs.readFileSync(path.join(dir, 'SAFE.KQE'), 'latin1');
      const rows = [
        { lines: '.bashrc', written: ['SAFE.TXT'] },
        { lines: 'a/x', written: ['SAFE.TXT'] },
        { lines: 'a\\x', written: ['SAFE.TXT'] },
        { lines: 'c:x', written: ['SAFE.TXT'] },
        { lines: 'bell\x07', written: ['SAFE.TXT'] },
        { lines: 'a\u009b2J', written: ['SAFE.TXT'] },
        { lines: 'invoice\u202etxt.exe', written: ['SAFE.TXT'] },
        { lines: 'a\ufeffb', written: ['SAFE.TXT'] },
        { lines: '   ', written: ['SAFE.TXT'] },
        { lines: 'notes.txt ', written: ['SAFE.TXT'] },
        { lines: 'notes.', written: ['SAFE.TXT'] },
        { lines: '-rf', written: ['-rf'] },
        { lines: 'My Photos.zip', written: ['My Photos.zip'] },
        { short: '.PROFILE', written: [] },
        { short: 'A\x9b2J.TXT', written: [] },
        { short: 'NOTES.', written: [] },
        { short: 'A\u00e9.TXT', written: ['A\u00e9.TXT'] },  // an old code page's byte E9, no UTF-8
        { short: '-X.TXT', written: ['-X.TXT'] },
      ];
      for (const [i, row] of rows.entries()) {
        const text = row.lines !== undefined ? nameLines(row.lines) + section
          : withShortName(section, row.short);
        const input = path.join(dir, 'in' + i + '.txt');
        fs.writeFileSync(input, text, row.lines !== undefined ? 'utf8' : 'latin1');
        const out = path.join(dir, 'out' + i);
        fs.mkdirSync(out);
        const native = spawnSync(kq.kqdecode, [input], { cwd: out, encoding: 'latin1' });
        const label = JSON.stringify(row);
        assert.equal(native.status, row.written.length === 0 ? 1 : 0, label);
        const nativeNames = fs.readdirSync(out).map((n) => Buffer.from(n, 'latin1').toString('utf8')).sort();
        const expected = row.written.map((n) => (row.short !== undefined ? Buffer.from(n, 'latin1').toString('utf8') : n));
        assert.deepEqual(nativeNames, expected.slice().sort(), label);

        const { report } = await decode(page, [input]);
        const shown = Buffer.from(native.stdout, 'latin1').toString('utf8').split('\n')
          .map((line) => line.replace(/^.*\r/, '').trimEnd()).join('\n').trimEnd();
        assert.equal(report.trimEnd(), shown, label);
        const buttons = await page.$$eval('#decode-files-list button.download', (items) => items.map((b) => b.textContent));
        const files = await downloads(page, '#decode-files-list');
        assert.deepEqual(Object.keys(files).sort(), expected.slice().sort(), label);
        assert.deepEqual(buttons.map((b) => b.replace(/^Download /, '')).sort(), Object.keys(files).sort(), label);
        for (const name of Object.keys(files)) assert.match(report, new RegExp('^File: ' + name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ' +- OK$', 'm'));
      }
    });

    test('makes no request after it has loaded, and throws no error', () => {
      assert.deepEqual(lateRequests, []);
      assert.deepEqual(errors, []);
    });
  });
}

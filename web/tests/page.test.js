// The page in a real browser, opened from file:// and from a static server on 127.0.0.1: it
// rebuilds files from the native encoder's sections byte for byte (in order, shuffled, from a
// mailbox, pasted), reports missing and damaged sections as the program does, encodes the
// same sections as the native encoder, and makes no request once it has loaded.
'use strict';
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
// the second (one letter of a data line changed), and a mailbox holding every section.
function makeFixture() {
  const dir = kq.scratchDir('fixture');
  const source = path.join(dir, 'notes.bin');
  fs.writeFileSync(source, kq.randomBytes(20000, 18));
  kq.run(kq.kqencode, ['-s', '50', source], dir);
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
  return { dir, source, sections, damaged, mailbox };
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

// Waits for the view's result; a run that failed in the worker fails the test at once.
async function result(page, view) {
  await page.waitForFunction((id) => !document.getElementById(id).hidden ||
                                     document.getElementById('status').textContent.startsWith('Failed'), view + '-result');
  const status = await page.textContent('#status');
  assert.doesNotMatch(status, /^Failed/);
}

// Decodes the inputs (paths, or {paste: text}); returns the report's text.
async function decode(page, inputs) {
  await page.evaluate(() => { document.getElementById('decode-result').hidden = true; });
  if (inputs.paste !== undefined) {
    await page.click('#paste summary');
    await page.fill('#paste-text', inputs.paste);
    await page.click('#decode-paste');
  } else {
    await page.setInputFiles('#decode-files', inputs);
  }
  await result(page, 'decode');
  return page.textContent('#decode-report');
}

// Clicks every download button in the list; returns {name: Buffer}.
async function downloads(page, listSelector) {
  const files = {};
  for (const button of await page.$$(listSelector + ' button.download')) {
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    files[download.suggestedFilename()] = fs.readFileSync(await download.path());
  }
  return files;
}

const shuffled = [5, 2, 7, 0, 3, 6, 1, 4];
const decodeCases = [
  { name: 'sections in order', inputs: () => fixture.sections, whole: true },
  { name: 'sections shuffled', inputs: () => shuffled.map((i) => fixture.sections[i]), whole: true },
  { name: 'every section inside a mailbox', inputs: () => [fixture.mailbox], whole: true },
  { name: 'one section missing', inputs: () => fixture.sections.filter((f, i) => i !== 2), report: /^- missing sections {3}: #3$/m },
  { name: 'one section damaged', inputs: () => fixture.sections.map((f, i) => (i === 1 ? fixture.damaged : f)),
    report: /^- corrupted sections : #2$/m },
];

for (const origin of ['file', 'http']) {
  describe('the page from ' + origin + '://', () => {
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
      await page.goto(origin === 'file' ? 'file://' + kq.pagePath : server.url);
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready');
    });

    after(async () => {
      if (context) await context.close();
    });

    for (const c of decodeCases) {
      test('decodes ' + c.name, async () => {
        const report = await decode(page, c.inputs());
        if (c.whole) {
          assert.match(report, /^File: NOTES\.BIN {6}- OK$/m);
          const files = await downloads(page, '#decode-files-list');
          assert.deepEqual(Object.keys(files), ['NOTES.BIN']);
          assert.ok(files['NOTES.BIN'].equals(fs.readFileSync(fixture.source)), 'the rebuilt file differs from the source');
        } else {
          assert.match(report, /^File: NOTES\.BIN {6}- CRC error$/m);
          assert.match(report, c.report);
        }
        if (c.name === 'sections in order') await page.screenshot({ path: path.join(kq.artifacts, 'decode-' + origin + '.png'), fullPage: true });
      });
    }

    test('decodes pasted text the same as the program', async () => {
      const dir = kq.scratchDir('paste');
      fs.writeFileSync(path.join(dir, 'letter.txt'), 'Dear Bob,\nthe notes are attached.\n');
      kq.run(kq.kqencode, ['letter.txt'], dir);
      const text = 'Forwarded:\n\n' + fs.readFileSync(path.join(dir, 'LETTER.KQE'), 'latin1');
      const report = await decode(page, { paste: text });
      fs.writeFileSync(path.join(dir, 'pasted text'), text, 'latin1');
      fs.mkdirSync(path.join(dir, 'out'));
      const native = kq.run(kq.kqdecode, ['../pasted text'], path.join(dir, 'out'));
      // The page shows what a terminal shows of the program's console.
      const shown = native.split('\r\n').map((line) => line.replace(/^.*\r/, '').trimEnd()).join('\n').trimEnd();
      assert.equal(report.trimEnd(), shown);
      const files = await downloads(page, '#decode-files-list');
      assert.equal(files['LETTER.TXT'].toString(), 'Dear Bob,\nthe notes are attached.\n');
    });

    test('says which inputs hold quoted-printable or base64 mail parts', async () => {
      const dir = kq.scratchDir('mime');
      const mail = path.join(dir, 'attached.eml');
      fs.writeFileSync(mail, 'From: Alice <alice@example.org>\nMIME-Version: 1.0\nContent-Type: text/plain\n' +
        'content-transfer-encoding:  BASE64\n\nS1FlbmNvZGU=\n');
      const plain = path.join(dir, 'plain.txt');
      fs.writeFileSync(plain, 'Content-Transfer-Encoding: 7bit\n\nno sections here\n');
      const report = await decode(page, [mail, plain]);
      assert.match(report, /^No KQencoded data found$/m);
      const notes = await page.$$eval('#decode-notes li', (items) => items.map((li) => li.textContent));
      assert.equal(notes.length, 1);
      assert.match(notes[0], /^attached\.eml: holds quoted-printable or base64 mail parts/);
    });

    test('encodes a file into the sections the program writes, which the program decodes', async () => {
      const dir = kq.scratchDir('encode');
      const source = path.join(dir, 'photo.jpeg');
      fs.writeFileSync(source, kq.randomBytes(3000, 7));
      await page.click('#show-encode');
      await page.setInputFiles('#encode-file', source);
      await page.selectOption('#encode-mode', 'base85');
      await page.fill('#encode-lines', '10');
      await page.evaluate(() => { document.getElementById('encode-result').hidden = true; });
      await page.click('#encode-start');
      await result(page, 'encode');
      await page.screenshot({ path: path.join(kq.artifacts, 'encode-' + origin + '.png'), fullPage: true });
      const sections = await downloads(page, '#sections-list');

      fs.mkdirSync(path.join(dir, 'native'));
      kq.run(kq.kqencode, ['-s', '10', '-c', 'base85', source], path.join(dir, 'native'));
      const native = fs.readdirSync(path.join(dir, 'native')).sort();
      assert.deepEqual(Object.keys(sections).sort(), native);
      assert.ok(native.length > 1);
      fs.mkdirSync(path.join(dir, 'page'));
      for (const name of native) {
        assert.ok(sections[name].equals(fs.readFileSync(path.join(dir, 'native', name))), name + ' differs');
        fs.writeFileSync(path.join(dir, 'page', name), sections[name]);
      }
      fs.mkdirSync(path.join(dir, 'rebuilt'));
      kq.run(kq.kqdecode, ['../page/*'], path.join(dir, 'rebuilt'));
      assert.ok(fs.readFileSync(path.join(dir, 'rebuilt', 'PHOTO.JPE')).equals(fs.readFileSync(source)));

      if (origin === 'http') {
        // The copy button puts the section's text on the clipboard.
        await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(server.url).origin });
        await page.click('#sections-list button.copy');
        await page.waitForFunction(() => document.querySelector('#sections-list button.copy').textContent === 'Copied');
        const copied = await page.evaluate(() => navigator.clipboard.readText());
        assert.equal(copied, sections[native[0]].toString('latin1'));
      }
      await page.click('#show-decode');
    });

    test('carries the file\'s own name with -l and rebuilds the file under it', async () => {
      const dir = kq.scratchDir('long-name');
      const name = 'My Holiday Photos.zip';
      const source = path.join(dir, name);
      fs.writeFileSync(source, kq.randomBytes(2000, 9));
      await page.click('#show-encode');
      await page.setInputFiles('#encode-file', source);
      await page.selectOption('#encode-mode', 'default');
      await page.fill('#encode-lines', '10');
      await page.check('#encode-long-name');
      await page.evaluate(() => { document.getElementById('encode-result').hidden = true; });
      await page.click('#encode-start');
      await result(page, 'encode');
      const sections = await downloads(page, '#sections-list');
      await page.uncheck('#encode-long-name');

      fs.mkdirSync(path.join(dir, 'native'));
      kq.run(kq.kqencode, ['-l', '-s', '10', source], path.join(dir, 'native'));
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
      const report = await decode(page, paths);
      assert.match(report, /^File name {4}: MY_HOLID\.ZIP \(My Holiday Photos\.zip\) \[1\/\d\]$/m);
      assert.match(report, /^File: My Holiday Photos\.zip - OK$/m);
      const files = await downloads(page, '#decode-files-list');
      assert.deepEqual(Object.keys(files), [name]);
      assert.ok(files[name].equals(fs.readFileSync(source)), 'the rebuilt file differs from the source');
    });

    test('makes no request after it has loaded, and throws no error', () => {
      assert.deepEqual(lateRequests, []);
      assert.deepEqual(errors, []);
    });
  });
}

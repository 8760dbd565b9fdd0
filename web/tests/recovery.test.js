// SPDX-License-Identifier: MIT
// Recovery sections on the page: it writes them when asked, as kqencode -r does (same names,
// same bytes, in the list and in the .zip), and it uses them without being asked when it
// decodes, with the rebuilt files in memory (file://) and on disk (http://): lost and damaged
// sections come back and the file is OK (from section files, from recovery sections added
// later, from base64 mail parts), too few say how many more are needed, and the report is the
// one kqdecode gives for the same inputs. Values of recovery sections the program refuses
// fail as it says.
'use strict';
const { spawnSync } = require('child_process');
const crypto = require('crypto');
const { unzipSync } = require('fflate');
const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const kq = require('./support');

const shared = kq.sharedBrowserAndServer();

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The console of kqdecode over the files (rebuilt in a directory of their own), as the page
// shows it, and its exit status.
function nativeReport(files) {
  const out = kq.scratchDir('native-decode');
  const result = spawnSync(kq.kqdecode, ['-d', out, ...files], { encoding: 'latin1' });
  return { report: kq.shownLines(result.stdout).join('\n').trimEnd(), status: result.status };
}

// The cards: [{name, ok, verdict}].
function cards(page) {
  return page.$$eval('#decode-files-list li.card', (items) => items.map((li) => ({
    name: li.dataset.name, ok: li.classList.contains('ok'), verdict: li.querySelector('[class^=verdict]').textContent,
  })));
}

// A copy of file with one letter of its first data line changed: a damaged section.
function damagedCopy(file, dir) {
  const lines = fs.readFileSync(file, 'latin1').split('\r\n');
  const at = lines.findIndex((line, i) => i > 1 && line.length > 40);
  lines[at] = lines[at].slice(0, 20) + (lines[at][20] === 'A' ? 'B' : 'A') + lines[at].slice(21);
  const copy = path.join(dir, path.basename(file));
  fs.writeFileSync(copy, lines.join('\r\n'), 'latin1');
  return copy;
}

// A mailbox of the files, one message each with its text as a base64 part, as mail programs
// send an attachment.
function mailboxOf(files, dir) {
  const mailbox = path.join(dir, 'maps.mbox');
  fs.writeFileSync(mailbox, files.map((file, i) =>
    'From alice@example.org Thu Jan  1 10:' + String(i).padStart(2, '0') + ':00 2026\n' +
    'From: Alice <alice@example.org>\nTo: bob@example.org\nSubject: maps ' + (i + 1) + '\nMIME-Version: 1.0\n' +
    'Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: base64\n\n' +
    fs.readFileSync(file).toString('base64').replace(/.{76}/g, '$&\n') + '\n\n').join(''), 'latin1');
  return mailbox;
}

// Each case: the inputs given (of the page's 9 data sections and 3 recovery sections, lost
// or damaged ones left out or replaced), in one step or two or in a mailbox, and what the
// card says.
const decodeCases = [
  { name: 'two data sections lost', lost: [3, 6], verdict: 'OK (#3,6 rebuilt from recovery sections)' },
  { name: 'a data section damaged and one lost, and a recovery section lost', lost: [5, 'R1'], damaged: [2],
    verdict: 'OK (#2,5 rebuilt from recovery sections)' },
  { name: 'every recovery section needed: three data sections lost', lost: [1, 8, 9], verdict: 'OK (#1,8-9 rebuilt from recovery sections)' },
  { name: 'the recovery sections added after the data sections', lost: [4, 7], later: true,
    verdict: 'OK (#4,7 rebuilt from recovery sections)' },
  { name: 'every section a base64 part of a message in a mailbox', lost: [1, 5], mail: true,
    verdict: 'OK (#1,5 rebuilt from recovery sections)' },
  { name: 'too few: four data sections lost', lost: [2, 3, 4, 5], needed: 1,
    status: 'Failed: MAPS.TAR: CRC error, missing sections #2, #3, #4, #5, 1 more section needed' },
  { name: 'too few: two data sections lost, two recovery sections lost', lost: [1, 9, 'R2', 'R3'], needed: 1,
    status: 'Failed: MAPS.TAR: last section not found, missing sections #1, #9, 1 more section needed' },
  { name: 'too few: three data sections damaged, one recovery section lost', lost: ['R3'], damaged: [2, 4, 6], needed: 1,
    status: 'Failed: MAPS.TAR: CRC error, corrupted sections #2, #4, #6, 1 more section needed' },
];

const origins = [
  { name: 'the page from file:// (rebuilt files in memory)', url: () => 'file://' + kq.pagePath, note: /keeps rebuilt files in memory/ },
  { name: 'the page from http:// (rebuilt files on disk)', url: () => shared.server.url, note: /^Rebuilt files are written to this browser's storage/,
    disk: true },
];

for (const origin of origins) {
  describe(origin.name, () => {
    let context;
    let page;
    let dir;
    let source;
    let made;  // the page's section files: {name: path}, names sorted

    before(async () => {
      context = await shared.browser.newContext({ acceptDownloads: true });
      page = await kq.openPage(context, origin.url());
      assert.match(await page.textContent('#storage-note'), origin.note);
      dir = kq.scratchDir('recovery');
      source = path.join(dir, 'maps.tar');
      fs.writeFileSync(source, kq.randomBytes(30000, 27));
    });

    after(async () => {
      if (context) await context.close();
    });

    test('writes the recovery sections kqencode -r writes, listed and in the .zip', async () => {
      await page.click('#show-encode');
      await page.setInputFiles('#encode-file', source);
      await page.selectOption('#encode-mode', 'default');
      await page.fill('#encode-lines', '60');
      await page.fill('#encode-recovery', '30%');  // of 9 data sections, rounded up: 3
      await page.uncheck('#encode-long-name');  // the 8.3 name alone, MAPS.TAR, as the cases below expect
      const status = await kq.finished(page, () => page.click('#encode-start'));
      assert.match(status, /^Done in [\d.]+ s: 9 sections and 3 recovery sections$/);

      const native = path.join(dir, 'native');
      fs.mkdirSync(native);
      kq.run(kq.kqencode, ['--short-names', '-s', '60', '-r', '3', source], native);
      const names = fs.readdirSync(native).sort();
      assert.deepEqual(names.slice(9), ['MAPS.R01', 'MAPS.R02', 'MAPS.R03']);

      const buttons = await page.$$eval('#sections-list button', (b) => b.map((x) => x.textContent));
      const expected = [];
      names.forEach((name, i) => expected.push(i < 9 ? 'Copy section ' + (i + 1) + ' of 9' : 'Copy recovery section ' + (i - 8) + ' of 3',
                                               'Download ' + name));
      assert.deepEqual(buttons, expected);

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
      assert.equal(download.suggestedFilename(), 'MAPS.zip');
      const zipped = unzipSync(fs.readFileSync(await download.path()));
      assert.deepEqual(Object.keys(zipped).sort(), names);
      made = {};
      fs.mkdirSync(path.join(dir, 'page'));
      for (const name of names) {
        assert.ok(Buffer.from(zipped[name]).equals(fs.readFileSync(path.join(native, name))), name + ' differs from kqencode\'s');
        made[name] = path.join(dir, 'page', name);
        fs.writeFileSync(made[name], zipped[name]);
      }
      // A recovery section's own button saves it as it is.
      const [one] = await Promise.all([page.waitForEvent('download'), page.click('#sections-list button[data-name="MAPS.R02"].download')]);
      assert.equal(one.suggestedFilename(), 'MAPS.R02');
      assert.ok(fs.readFileSync(await one.path()).equals(fs.readFileSync(made['MAPS.R02'])));
      await page.click('#show-decode');
    });

    for (const c of decodeCases) {
      test('rebuilds with recovery sections: ' + c.name, async () => {
        assert.ok(made, 'the page wrote no sections');
        const damagedDir = kq.scratchDir('damaged');
        const nameOf = (key) => (typeof key === 'number' ? 'MAPS.KQ' + key : 'MAPS.R0' + key.slice(1));
        const lost = new Set(c.lost.map(nameOf));
        const damaged = new Set((c.damaged || []).map(nameOf));
        let inputs = Object.keys(made).filter((name) => !lost.has(name))
          .map((name) => (damaged.has(name) ? damagedCopy(made[name], damagedDir) : made[name]));
        if (c.mail) inputs = [mailboxOf(inputs, damagedDir)];
        const data = inputs.filter((f) => !/\.R\d+$/.test(f));

        await kq.clearInputs(page);
        let status;
        if (c.later) {
          assert.match(await kq.finished(page, () => page.setInputFiles('#decode-files', data)), /^Failed: MAPS\.TAR: CRC error, missing/);
          status = await kq.finished(page, () => page.setInputFiles('#decode-files', inputs.filter((f) => !data.includes(f))));
        } else {
          status = await kq.finished(page, () => page.setInputFiles('#decode-files', inputs));
        }
        const report = (await page.textContent('#decode-report')).trimEnd();
        const native = nativeReport(c.later ? [...data, ...inputs.filter((f) => !data.includes(f))] : inputs);
        // Of mail the page does not say where in a mailbox a section stood, as the program does
        // ("Found in", "in MAILBOX, message #8"): there the verdicts are compared.
        const shown = (text) => (c.mail ? text.slice(text.indexOf('\nFile: ')) : text);
        assert.equal(shown(report), shown(native.report));
        const [card] = await cards(page);

        if (c.needed === undefined) {
          assert.equal(native.status, 0);
          assert.equal(status.replace(/ in [\d.]+ s/, ''), 'Done: MAPS.TAR ' + c.verdict);
          assert.deepEqual(card, { name: 'MAPS.TAR', ok: true, verdict: c.verdict });
          assert.match(report, new RegExp('^File: MAPS\\.TAR {7}- ' + c.verdict.replace(/[()]/g, '\\$&') + '$', 'm'));
          const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
          assert.equal(sha256(fs.readFileSync(await download.path())), sha256(fs.readFileSync(source)));
        } else {
          assert.notEqual(native.status, 0);
          assert.equal(status, c.status);
          assert.equal(card.ok, false);
          const more = c.needed + (c.needed === 1 ? ' more section' : ' more sections');
          assert.ok(card.verdict.includes('Recovery: ' + more + ' needed (missing ones or recovery sections).'), card.verdict);
          assert.match(report, new RegExp('^- recovery : ' + more + ' needed \\(missing ones or recovery sections\\)$', 'm'));
        }
      });
    }

    if (origin.disk) {
      // The file for the recovery sections' data is the second the run opens, after the file
      // rebuilt: where the storage refuses it, the data wait in memory and the rebuild goes on.
      test('rebuilds with recovery sections where the storage refuses a file for their data', async () => {
        assert.ok(made, 'the page wrote no sections');
        const workers = page.workers();
        for (const w of workers) {
          await w.evaluate(() => {
            if (typeof modulePromise !== 'object') return;
            self.kqGetFileHandle = FileSystemDirectoryHandle.prototype.getFileHandle;
            FileSystemDirectoryHandle.prototype.getFileHandle = function(name, options) {
              return name === 'file-1' ? Promise.reject(new DOMException('full', 'QuotaExceededError')) : self.kqGetFileHandle.call(this, name, options);
            };
          });
        }
        try {
          await kq.clearInputs(page);
          const inputs = Object.keys(made).filter((name) => name !== 'MAPS.KQ2' && name !== 'MAPS.KQ8').map((name) => made[name]);
          const status = await kq.finished(page, () => page.setInputFiles('#decode-files', inputs));
          assert.equal(status.replace(/ in [\d.]+ s/, ''), 'Done: MAPS.TAR OK (#2,8 rebuilt from recovery sections)');
          const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
          assert.equal(sha256(fs.readFileSync(await download.path())), sha256(fs.readFileSync(source)));
        } finally {
          for (const w of workers) {
            await w.evaluate(() => { if (self.kqGetFileHandle) FileSystemDirectoryHandle.prototype.getFileHandle = self.kqGetFileHandle; });
          }
        }
      });
    }

    // What the page's control passes on is the program's to judge: the status says what it says.
    const refusedCases = [
      { name: 'no number', recovery: 'abc' },
      { name: 'none', recovery: '0' },
      { name: 'a share over the whole', recovery: '101%' },
      { name: 'more than the data sections', recovery: '40' },
    ];
    for (const c of refusedCases) {
      test('says what the program says of recovery sections it refuses: ' + c.name, async () => {
        const small = path.join(dir, 'small.bin');
        fs.writeFileSync(small, kq.randomBytes(3000, 28));
        await page.click('#show-encode');
        await page.setInputFiles('#encode-file', small);
        await page.fill('#encode-lines', '10');
        await page.fill('#encode-recovery', c.recovery);
        const status = await kq.finished(page, () => page.click('#encode-start'));
        const native = spawnSync(kq.kqencode, ['-s', '10', '-r', c.recovery, small], { cwd: kq.scratchDir('refused'), encoding: 'latin1' });
        assert.equal(native.status, 2);
        const line = native.stdout.split('\n').map((l) => l.trimEnd()).filter((l) => l !== '' && !l.startsWith('Usage:')).pop();
        assert.equal(status, 'Failed: ' + line);
        assert.deepEqual(await page.$$eval('#sections-list li', (items) => items.length), 0);
        await page.fill('#encode-recovery', '');
        await page.click('#show-decode');
      });
    }

    test('throws no error', () => {
      assert.deepEqual(page.kqErrors, []);
    });
  });
}

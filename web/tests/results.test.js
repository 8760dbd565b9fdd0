// SPDX-License-Identifier: MIT
// What a person reads on the page: a card for each rebuilt file and a status that says when a
// run failed and why; a set of inputs that grows, each removable; hostile names shown as they
// are, wrapped; buttons named with what they act on, a labelled bar, the verdicts announced,
// one stop for the keyboard per button; no serious or critical axe-core violation in any view,
// light or dark; the mode note's figures as kqencode's own. Screenshots of each view go to the
// artifacts directory.
'use strict';
const { spawnSync } = require('child_process');
const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { AxeBuilder } = require('@axe-core/playwright');
const kq = require('./support');

let browser;
let server;
let context;
let page;

before(async () => {
  fs.mkdirSync(kq.artifacts, { recursive: true });
  browser = await kq.launchBrowser();
  server = await kq.servePage();
  context = await browser.newContext({ acceptDownloads: true });
  page = await kq.openPage(context, server.url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  kq.removeScratchDirs();
});

// The sections of a file of size random bytes under name (carried with -l), 20 lines each.
function sectionsOf(name, size, seed) {
  const dir = kq.scratchDir('sections');
  fs.writeFileSync(path.join(dir, name), kq.randomBytes(size, seed));
  fs.mkdirSync(path.join(dir, 'out'));
  kq.run(kq.kqencode, ['-l', '-s', '20', '../' + name], path.join(dir, 'out'));
  return fs.readdirSync(path.join(dir, 'out')).sort().map((n) => path.join(dir, 'out', n));
}

async function addFiles(files) {
  return kq.finished(page, () => page.setInputFiles('#decode-files', files));
}

async function decodeOnly(files) {
  await kq.clearInputs(page);
  return addFiles(files);
}

// The cards: [{name, ok, verdict, buttons: [[text, accessible name]]}].
function cards() {
  return page.$$eval('#decode-files-list li.card', (items) => items.map((li) => ({
    name: li.dataset.name,
    ok: li.classList.contains('ok'),
    verdict: li.querySelector('[class^=verdict]').textContent,
    buttons: [...li.querySelectorAll('button')].map((b) => [b.textContent, b.getAttribute('aria-label') || b.textContent]),
  })));
}

async function encodeWith(file, fields) {
  await page.click('#show-encode');
  await page.setInputFiles('#encode-file', file);
  await page.selectOption('#encode-mode', fields.mode || 'default');
  await page.fill('#encode-lines', fields.lines || '');
  await page.fill('#encode-size', fields.size || '');
  await page.fill('#encode-recovery', fields.recovery || '');
  return kq.finished(page, () => page.click('#encode-start'));
}

describe('results and failures', () => {
  test('a missing section dropped later completes the file; inputs can be removed and cleared', async () => {
    const sections = sectionsOf('notes.txt', 6000, 3);
    assert.ok(sections.length >= 4);
    await page.click('#show-decode');
    await kq.clearInputs(page);
    const status = await addFiles(sections.filter((f, i) => i !== 1));
    assert.equal(status, 'Failed: notes.txt: CRC error, missing sections #2');
    assert.deepEqual(await cards(), [{ name: 'notes.txt', ok: false,
      verdict: 'CRC error: the file is damaged. Missing sections: #2. Ask the sender for it, and add it here.',
      buttons: [['Download anyway (damaged)', 'Download anyway (damaged): notes.txt']] }]);
    assert.match(await page.textContent('#announce'), /notes\.txt: CRC error: the file is damaged\. Missing sections: #2\./);

    assert.match(await addFiles([sections[1]]), /^Done in [\d.]+ s: notes\.txt OK$/);
    assert.deepEqual(await cards(), [{ name: 'notes.txt', ok: true, verdict: 'OK', buttons: [['Download notes.txt', 'Download notes.txt']] }]);
    assert.match(await page.textContent('#announce'), /notes\.txt: OK/);
    assert.equal(await page.textContent('#inputs-heading'), 'Inputs (' + sections.length + ')');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
    assert.equal(download.suggestedFilename(), 'notes.txt');

    const removed = path.basename(sections[0]);
    const after = await kq.finished(page, () => page.click('#inputs-list button:text-is("Remove ' + removed + '")'));
    assert.equal(after, 'Failed: notes.txt: CRC error, missing sections #1');
    await page.click('#clear-inputs');
    assert.equal(await page.isVisible('#inputs'), false);
    assert.equal(await page.isVisible('#decode-result'), false);
  });

  test('files that are not OK are offered apart, as damaged; a name such as "Z - OK" reads as its own', async () => {
    const good = sectionsOf('good.txt', 3000, 4);
    const damaged = sectionsOf('Z - OK', 6000, 5);
    const status = await decodeOnly([...good, ...damaged.filter((f, i) => i !== 2)]);
    assert.equal(status, 'Failed: Z - OK: CRC error, missing sections #3 (1 OK)');
    const shown = await cards();
    assert.deepEqual(shown.map((c) => [c.name, c.ok, c.buttons[0][1]]),
      [['good.txt', true, 'Download good.txt'], ['Z - OK', false, 'Download anyway (damaged): Z - OK']]);
  });

  test('a second file of a name already taken in the set is not written, and its card says so', async () => {
    const first = sectionsOf('same.txt', 3000, 8);
    const second = sectionsOf('same.txt', 9000, 9);  // another file: other size, other section count
    const status = await decodeOnly([...first, ...second]);
    assert.match(status, /^Failed: same\.txt: not written/);
    const shown = await cards();
    assert.deepEqual(shown.map((c) => [c.name, c.ok]).sort(), [['same.txt', false], ['same.txt', true]]);
    assert.equal(shown.find((c) => !c.ok).verdict,
      'Another file of this name came first in this set, so this one was not written: decode its sections apart.');
  });

  // Each failure: what is done, and what the status must say (from the native program where it
  // says it too).
  const failures = [
    { name: 'a file with no section', decode: 'plain.txt', status: 'Failed: No KQencoded data found', card: 'No file was rebuilt.' },
    { name: 'a section size of "abc"', size: 'abc', native: ['-b', 'abc'] },
    { name: 'a section size of "10"', size: '10', native: ['-b', '10'] },
    { name: 'too many sections', lines: '1', bytes: 100000, native: ['-s', '1'] },
  ];
  for (const c of failures) {
    test('says in the status why a run failed: ' + c.name, async () => {
      const dir = kq.scratchDir('failure');
      if (c.decode) {
        fs.writeFileSync(path.join(dir, c.decode), 'Nothing encoded here.\n');
        await page.click('#show-decode');
        assert.equal(await decodeOnly([path.join(dir, c.decode)]), c.status);
        assert.equal(await page.textContent('#decode-files-list'), c.card);
        return;
      }
      const source = path.join(dir, 'source.bin');
      fs.writeFileSync(source, kq.randomBytes(c.bytes || 400, 6));
      const status = await encodeWith(source, { size: c.size, lines: c.lines });
      const native = spawnSync(kq.kqencode, [...c.native, source], { cwd: dir, encoding: 'latin1' });
      assert.notEqual(native.status, 0);
      const line = native.stdout.split('\n').map((l) => l.trimEnd()).filter((l) => l && !l.startsWith('Usage:')).pop();
      assert.equal(status, 'Failed: ' + line);
      assert.equal(await page.$$eval('#sections-list li', (items) => items.length), 0);
      await page.click('#show-decode');
    });
  }

  test('says why a file could not be written: the storage full', async () => {
    const sections = sectionsOf('full.bin', 4000, 7);
    for (const w of page.workers()) {
      await w.evaluate(() => {
        // Every worker's: the page's writer writes the rebuilt files, the decoder the others.
        if (typeof FileSystemSyncAccessHandle === 'undefined') return;
        self.kqWrite = FileSystemSyncAccessHandle.prototype.write;
        FileSystemSyncAccessHandle.prototype.write = () => { throw new DOMException('full', 'QuotaExceededError'); };
      });
    }
    try {
      const status = await decodeOnly(sections);
      assert.match(status, /^Failed: full\.bin: .*\(No space left in the browser's storage for this page\)$/);
      assert.match((await cards())[0].verdict, /Cause: No space left in the browser's storage for this page\.$/);
    } finally {
      for (const w of page.workers()) {
        await w.evaluate(() => { if (self.kqWrite) FileSystemSyncAccessHandle.prototype.write = self.kqWrite; });
      }
    }
  });
});

describe('memory', () => {
  // The page as a browser without WebAssembly suspension runs it keeps rebuilt files in
  // memory: with the module's memory taken up but for small blocks, a file of 8 MiB cannot be
  // held. Where the file's block is the one refused, the card says so; where another block of
  // the run is, the run stops; either way the status says why.
  test('says that memory ran short for a file kept in memory', async () => {
    const plainContext = await browser.newContext();
    const plain = await kq.openPage(plainContext, 'file://' + kq.pageWithoutSuspension(kq.scratchDir('plain')));
    assert.match(await plain.textContent('#storage-note'), /keeps them in memory, which holds about 1 GiB/);
    let worker = null;
    for (const w of plain.workers()) if (await w.evaluate(() => typeof modulePromise === 'object')) worker = w;
    await worker.evaluate(async () => {
      const module = await modulePromise;
      const taken = [];
      for (let size = 256 << 20; size >= 64 << 10; size >>= 1) {
        for (let at = module._malloc(size); at !== 0; at = module._malloc(size)) taken.push([at, size]);
      }
      for (let freed = 0; freed < 2 << 20;) {  // the smallest blocks given back
        const [at, size] = taken.pop();
        module._free(at);
        freed += size;
      }
    });
    const dir = kq.scratchDir('memory');
    fs.writeFileSync(path.join(dir, 'large.bin'), kq.randomBytes(8 << 20, 23));
    kq.run(kq.kqencode, ['-l', 'large.bin'], dir);
    const status = await kq.finished(plain, () => plain.setInputFiles('#decode-files', path.join(dir, 'LARGE.KQE')));
    assert.match(status, /^Failed: (large\.bin: .*\(Cannot allocate memory\)|Out of memory: the run was stopped)$/);
    if (status.startsWith('Failed: large.bin')) assert.match(await plain.textContent('#decode-files-list'), /Cause: Cannot allocate memory\./);
    await plainContext.close();
  });
});

describe('storage', () => {
  // The page's storage holds a directory of rebuilt files for each open page.
  const directories = (p) => p.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names.sort();
  });

  test('two pages decode side by side, each keeping its own files; a closed page\'s files are removed', async () => {
    const other = await kq.openPage(context, server.url);
    const first = sectionsOf('first.txt', 3000, 21);
    const second = sectionsOf('second.txt', 3000, 22);
    await page.click('#show-decode');
    assert.match(await decodeOnly(first), /^Done in [\d.]+ s: first\.txt OK$/);
    assert.match(await kq.finished(other, () => other.setInputFiles('#decode-files', second)), /^Done in [\d.]+ s: second\.txt OK$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
    assert.ok(fs.readFileSync(await download.path()).equals(kq.randomBytes(3000, 21)), 'the first page\'s file changed');
    const both = await directories(page);
    assert.equal(both.length, 2);
    await other.close();
    const third = await kq.openPage(context, server.url);
    const left = await directories(third);
    assert.equal(left.length, 2);
    assert.ok(left.includes(both[0]) !== left.includes(both[1]), 'the closed page\'s directory stays: ' + left);
    await third.close();
  });
});

describe('storage, run after run', () => {
  // The files in the page's storage, in every page's directory: [path].
  const storedFiles = (p) => p.evaluate(async () => {
    const found = [];
    const walk = async (dir, at) => {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') await walk(handle, at + name + '/'); else found.push(at + name);
      }
    };
    await walk(await navigator.storage.getDirectory(), '');
    return found;
  });

  test('a new run offers its own file and the last run\'s file is removed from the storage', async () => {
    const first = sectionsOf('again.txt', 3000, 24);
    const second = sectionsOf('again.txt', 3000, 25);
    await page.click('#show-decode');
    assert.match(await decodeOnly(first), /^Done in [\d.]+ s: again\.txt OK$/);
    assert.match(await decodeOnly(second), /^Done in [\d.]+ s: again\.txt OK$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
    assert.ok(fs.readFileSync(await download.path()).equals(kq.randomBytes(3000, 25)), 'the file offered is not the last run\'s');
    // The removal goes on beside the run: it is waited for here, for up to 10 s.
    let files = await storedFiles(page);
    for (let i = 0; i < 100 && files.length > 1; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      files = await storedFiles(page);
    }
    assert.equal(files.length, 1, 'stored: ' + files.join(', '));
  });
});

describe('names', () => {
  const names = ['a'.repeat(251) + '.bin', 'Z - OK', '<img src=x onerror=alert(1)> & "quoted".txt', 'invoice\u202Etxt.exe',
                 'a:b\\c.txt', 'ünïcödé 名前.txt'];
  // The names the program's report gives the rebuilt files of these sections.
  function nativeNames(sections) {
    const report = Buffer.from(kq.run(kq.kqdecode, sections, kq.scratchDir('native')), 'latin1').toString('utf8');
    return report.split(/\r?\n/).map((l) => /^File: (.*) - OK$/.exec(l.replace(/^.*\r/, ''))).filter(Boolean).map((m) => m[1].trimEnd());
  }

  test('hostile names are shown as the report gives them, wrapped, and never widen the page', async () => {
    await page.click('#show-decode');
    const sections = names.flatMap((name, i) => sectionsOf(name, 1500, 10 + i));
    const expected = nativeNames(sections);
    assert.equal(expected.length, names.length);
    const status = await decodeOnly(sections);
    assert.match(status, new RegExp('^Done in [\\d.]+ s: all ' + names.length + ' files OK$'));
    const shown = await cards();
    assert.deepEqual(shown.map((c) => c.name).sort(), [...expected].sort());
    // Each button says the name its file is saved under.
    for (const button of await page.$$('#decode-files-list button.download')) {
      const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
      assert.equal(await button.textContent(), 'Download ' + download.suggestedFilename());
    }
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], 'the page is ' + widths[0] + ' px wide in a window of ' + widths[1]);
    await page.screenshot({ path: path.join(kq.artifacts, 'decode-names.png'), fullPage: true });
  });
});

describe('for everyone', () => {
  test('the progress bar has a name, and the encode view keeps its own status', async () => {
    const name = await page.evaluate(() => document.getElementById('progress').getAttribute('aria-label'));
    assert.equal(name, 'Progress of the run');
    await page.click('#show-decode');
    assert.match(await decodeOnly(sectionsOf('view.txt', 500, 8)), /^Done/);
    await page.click('#show-encode');
    assert.doesNotMatch(await page.textContent('#status'), /view\.txt/);
    await page.click('#show-decode');
    assert.match(await page.textContent('#status'), /view\.txt OK/);
  });

  test('the keyboard stops at each section\'s two buttons, not at its text', async () => {
    const dir = kq.scratchDir('tabs');
    fs.writeFileSync(path.join(dir, 'tabs.bin'), kq.randomBytes(3000, 9));
    assert.match(await encodeWith(path.join(dir, 'tabs.bin'), { lines: '8' }), /^Done/);
    const count = await page.$$eval('#sections-list li', (items) => items.length);
    assert.ok(count >= 5);
    await page.focus('#download-all');
    const stops = [];
    for (let i = 0; i < 2 * count + 1; ++i) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
    }
    const expected = [];
    for (let i = 1; i <= count; ++i) expected.push('Copy section ' + i + ' of ' + count, 'Download TABS.KQ' + i);
    assert.deepEqual(stops, [...expected, 'encode-report']);
    // The texts are there to read and select.
    assert.match(await page.textContent('#sections-list li pre'), /^KQencode BEGIN/m);
  });

  test('the mode note gives the size of the section files as kqencode makes them', async () => {
    const dir = kq.scratchDir('modes');
    fs.writeFileSync(path.join(dir, 'sample'), Buffer.alloc(1000000));
    await page.click('#show-encode');
    await page.waitForFunction(() => /^Section files \+/.test(document.getElementById('mode-note').textContent));
    for (const mode of await page.$$eval('#encode-mode option', (o) => o.map((x) => x.value))) {
      kq.run(kq.kqencode, ['-c', mode, 'sample'], dir);
      const size = fs.readdirSync(dir).filter((n) => n.startsWith('SAMPLE.')).reduce((s, n) => s + fs.statSync(path.join(dir, n)).size, 0);
      for (const n of fs.readdirSync(dir).filter((x) => x.startsWith('SAMPLE.'))) fs.rmSync(path.join(dir, n));
      await page.selectOption('#encode-mode', mode);
      const note = await page.textContent('#mode-note');
      assert.ok(note.startsWith('Section files +' + Math.round((size / 1e6 - 1) * 100) + '% the size of the file.'), mode + ': ' + note);
      assert.doesNotMatch(note, /\(\+\d+%\)/);
    }
  });

  // Every view, light and dark: no serious or critical violation, and a screenshot.
  test('has no serious or critical accessibility violation in any view, light or dark', async () => {
    const views = [
      { name: 'decode-empty', show: async () => { await page.click('#show-decode'); await kq.clearInputs(page); } },
      { name: 'decode-results', show: async () => {
        await page.click('#show-decode');
        const good = sectionsOf('report.pdf', 3000, 11);
        const bad = sectionsOf('photos.tar', 5000, 12);
        await decodeOnly([...good, ...bad.filter((f, i) => i !== 0)]);
      } },
      { name: 'encode-sections', show: async () => {
        const dir = kq.scratchDir('axe');
        fs.writeFileSync(path.join(dir, 'axe.bin'), kq.randomBytes(2000, 13));
        await encodeWith(path.join(dir, 'axe.bin'), { lines: '10' });
      } },
      { name: 'encode-recovery', show: async () => {
        const dir = kq.scratchDir('axe-recovery');
        fs.writeFileSync(path.join(dir, 'spare.bin'), kq.randomBytes(3000, 14));
        assert.match(await encodeWith(path.join(dir, 'spare.bin'), { lines: '10', recovery: '2' }), /and 2 recovery sections$/);
      } },
    ];
    const problems = [];
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const view of views) {
        await view.show();
        await page.screenshot({ path: path.join(kq.artifacts, view.name + '-' + scheme + '.png'), fullPage: true });
        const results = await new AxeBuilder({ page }).analyze();
        for (const v of results.violations.filter((x) => x.impact === 'serious' || x.impact === 'critical')) {
          problems.push(view.name + ' (' + scheme + '): ' + v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
        }
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    assert.deepEqual(problems, []);
  });

  test('throws no error', () => {
    assert.deepEqual(page.kqErrors, []);
  });
});

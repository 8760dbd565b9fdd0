// SPDX-License-Identifier: MIT
// Mail as stored, on the page: the mailbox and the Maildir of the mail fixtures (sections in
// quoted-printable, base64, flowed, forwarded and quoted parts) rebuild as kqdecode rebuilds
// them, section for section; the parts read and passed over by their type and name; and the
// cut of a mailbox into messages ("From " lines, Content-Length, ">From " quoting).
'use strict';
const { execFileSync } = require('child_process');
const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const kq = require('./support');

let browser;
let server;
let fixtures;

before(async () => {
  fixtures = kq.scratchDir('mail');
  execFileSync('python3', [path.join(__dirname, '../../tests/mail/make_mail_fixtures.py'), kq.kqencode, fixtures]);
  browser = await kq.launchBrowser();
  server = await kq.servePage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  kq.removeScratchDirs();
});

// The report's lines that name a section's file and place, and the verdicts.
const sectionLines = (report) => report.split('\n').filter((l) => /^File name {4}: |^File: |^- /.test(l)).map((l) => l.trimEnd());

async function decodeFiles(page, files) {
  await kq.clearInputs(page);
  const status = await kq.finished(page, () => page.setInputFiles('#decode-files', files));
  return { status, report: await page.textContent('#decode-report') };
}

function nativeReport(files) {
  const out = kq.scratchDir('native');
  return kq.run(kq.kqdecode, files, out).split(/\r?\n/).map((l) => l.replace(/^.*\r/, ''));
}

// A message of one base64 part: the text, its type and its name.
function messageWith(text, type, name) {
  return 'From: Alice <alice@example.org>\nSubject: a part\nMIME-Version: 1.0\n' +
    'Content-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain\n\nThe file.\n--b\n' +
    (type ? 'Content-Type: ' + type + (name ? '; name="' + name + '"' : '') + '\n' : '') +
    'Content-Transfer-Encoding: base64\n' + (name ? 'Content-Disposition: attachment; filename="' + name + '"\n' : '') + '\n' +
    Buffer.from(text, 'latin1').toString('base64').replace(/.{76}/g, '$&\n') + '\n--b--\n';
}

const origins = [
  { name: 'the page from http://', url: () => server.url },
  { name: 'the page without WebAssembly suspension, from file://', url: () => 'file://' + kq.pageWithoutSuspension(kq.scratchDir('plain')) },
];

for (const origin of origins) {
  describe(origin.name, () => {
    let context;
    let page;

    before(async () => {
      context = await browser.newContext({ acceptDownloads: true });
      page = await kq.openPage(context, origin.url());
    });
    after(async () => {
      if (context) await context.close();
    });

    const stores = [
      { name: 'the mailbox', files: () => [path.join(fixtures, 'mail.mbox')] },
      { name: 'the Maildir, a message a file', files: () => fs.readdirSync(path.join(fixtures, 'Maildir/new')).sort()
        .map((n) => path.join(fixtures, 'Maildir/new', n)) },
    ];
    for (const store of stores) {
      test('rebuilds the files of ' + store.name + ' as kqdecode does, section for section', async () => {
        const { status, report } = await decodeFiles(page, store.files());
        assert.match(status, /^Done in [\d.]+ s: all 2 files OK$/);
        assert.deepEqual(sectionLines(report), sectionLines(nativeReport(store.files()).join('\n')));
        assert.match(report, /^File: NOTES\.TGZ {6}- OK$/m);
        assert.match(report, /^File: REPORT\.PDF {5}- OK$/m);
      });
    }

    // Which parts are read: the cases of a section inside one base64 part.
    const partCases = [
      { type: 'application/octet-stream', name: 'letter.bin', read: true },
      { type: 'text/plain', name: '', read: true },
      { type: '', name: '', read: true },
      { type: 'application/pdf', name: 'LETTER.KQE', read: true },
      { type: 'image/png', name: 'photo.png', read: false },
      { type: 'audio/ogg', name: 'voice.ogg', read: false },
      { type: 'application/zip', name: 'files.zip', read: false },
      { type: 'application/pdf', name: 'letter.pdf', read: false },
    ];
    test('reads the parts that can carry text and passes over pictures, sound, archives and documents', async () => {
      const dir = kq.scratchDir('parts');
      fs.writeFileSync(path.join(dir, 'letter.txt'), 'Dear Bob,\nthe notes.\n');
      kq.run(kq.kqencode, ['--short-names', 'letter.txt'], dir);
      const section = fs.readFileSync(path.join(dir, 'LETTER.KQE'), 'latin1');
      for (const c of partCases) {
        const file = path.join(dir, 'message.eml');
        fs.writeFileSync(file, messageWith(section, c.type, c.name), 'latin1');
        const { status } = await decodeFiles(page, [file]);
        assert.equal(status.replace(/ in [\d.]+ s/, ''), c.read ? 'Done: LETTER.TXT OK' : 'Failed: No KQencoded data found',
                     JSON.stringify(c));
      }
    });
  });
}

describe('the cut of a mailbox into messages', () => {
  const header = 'From: a@example.org\nSubject: s\n';
  const cases = [
    { name: 'at each "From " line after an empty line, before a header field',
      box: 'From a Mon\n' + header + '\none\n\nFrom b Tue\n' + header + '\ntwo\n', bodies: ['one\n\n', 'two\n'] },
    { name: 'not at a "From " line inside a paragraph',
      box: 'From a Mon\n' + header + '\none\nFrom b Tue\n' + header + '\ntwo\n', bodies: ['one\nFrom b Tue\n' + header + '\ntwo\n'] },
    { name: 'not at a "From " line that no header field follows',
      box: 'From a Mon\n' + header + '\none\n\nFrom here on, text\n', bodies: ['one\n\nFrom here on, text\n'] },
    { name: 'after the body its Content-Length measures, "From " lines in it kept',
      box: 'From a Mon\n' + header + 'Content-Length: 28\n\none\n\nFrom b Tue\nX-Y: z\n\ntwo\nFrom c Wed\n' + header + '\nthree\n',
      bodies: ['one\n\nFrom b Tue\nX-Y: z\n\ntwo\n', 'three\n'] },
    { name: 'at the "From " lines where the Content-Length ends elsewhere',
      box: 'From a Mon\n' + header + 'Content-Length: 7\n\none\n\nFrom b Tue\n' + header + '\ntwo\n', bodies: ['one\n\n', 'two\n'] },
    { name: 'with ">From " quoting undone, once',
      box: 'From a Mon\n' + header + '\n>From the start\n>>From the middle\n', bodies: ['From the start\n>From the middle\n'] },
  ];
  let page;
  before(async () => {
    page = await kq.openPage(await browser.newContext(), 'file://' + kq.pagePath);
  });
  for (const c of cases) {
    test(c.name, async () => {
      let worker = null;
      for (const w of page.workers()) if (await w.evaluate(() => typeof messagesOf === 'function')) worker = w;
      const bodies = await worker.evaluate((box) => {
        const bytes = new TextEncoder().encode(box);
        return messagesOf(bytes).map(({ start, end }) => {
          const message = new TextDecoder().decode(messageBytes(bytes, start, end));
          return message.slice(message.search(/\n\n/) + 2);
        });
      }, c.box);
      assert.deepEqual(bodies, c.bodies);
    });
  }
});

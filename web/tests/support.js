// SPDX-License-Identifier: MIT
// What the browser tests share: Debian's chromium under Playwright, a static server on the
// loopback address, the native programs of a release build, and scratch directories.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  throw new Error('playwright-core is missing: run "npm ci" in web/ first');
}

const root = path.resolve(__dirname, '..', '..');
const pagePath = path.resolve(process.env.KQ_PAGE || path.join(root, 'build/wasm/web/page/index.html'));
const nativeBuild = path.resolve(process.env.KQ_NATIVE_BUILD || path.join(root, 'build/release'));
const artifacts = path.resolve(process.env.KQ_ARTIFACTS || path.join(root, 'build/wasm/web-test-artifacts'));
const kqencode = path.join(nativeBuild, 'encoder/kqencode');
const kqdecode = path.join(nativeBuild, 'decoder/kqdecode');
for (const file of [pagePath, kqencode, kqdecode]) {
  if (!fs.existsSync(file)) throw new Error(file + ' is missing: build the wasm and release presets first');
}

// The browser: KQ_CHROMIUM, else chromium on PATH. Its own connections are turned off, since
// this machine's network refuses them; Playwright adds --no-sandbox itself.
function chromiumPath() {
  if (process.env.KQ_CHROMIUM) return process.env.KQ_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium), or set KQ_CHROMIUM');
}

const browserArgs = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];

function launchBrowser() {
  return playwright.chromium.launch({ executablePath: chromiumPath(), args: browserArgs });
}

// A browser with a profile of its own in a scratch directory, as a user's: its storage for a
// page (where the page writes rebuilt files) is on disk, where a fresh context's is in memory.
// Resolves to a context that accepts downloads.
function launchWithProfile() {
  return playwright.chromium.launchPersistentContext(scratchDir('profile'), {
    executablePath: chromiumPath(), args: browserArgs, acceptDownloads: true,
  });
}

// Opens url in a new page of context and waits until the page is ready; errors the page
// throws are collected in page.kqErrors.
async function openPage(context, url) {
  const page = await context.newPage();
  page.kqErrors = [];
  page.on('pageerror', (error) => page.kqErrors.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready');
  return page;
}

// Does what act does on the page (a run starts) and waits for the run's end: resolves to the
// status, "Done …" or "Failed: …".
async function finished(page, act) {
  await page.evaluate(() => { document.getElementById('status').textContent = 'Waiting'; });
  await act();
  await page.waitForFunction(() => /^(Done|Failed)/.test(document.getElementById('status').textContent), null, { timeout: 600000 });
  return page.textContent('#status');
}

// Empties the page's set of inputs.
async function clearInputs(page) {
  if (await page.isVisible('#clear-inputs')) await page.click('#clear-inputs');
}

// Serves the directory of the page (this build's, or the page file given) on 127.0.0.1 (a
// free port). Resolves to {url, close}.
function servePage(page = pagePath) {
  const dir = path.dirname(page);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, name);
    if (path.dirname(file) !== dir || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': name.endsWith('.html') ? 'text/html; charset=utf-8' : 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: 'http://127.0.0.1:' + server.address().port + '/' + path.basename(page),
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

const scratchDirs = [];

// A copy of the page (or of another build of it) in dir as a browser without WebAssembly
// suspension (JavaScript Promise Integration, which Chromium has) runs it: the worker's text
// begins by removing it. Such a page reads every input before it decodes. Returns its path.
function pageWithoutSuspension(dir, from = pagePath) {
  const marker = '<script type="text/plain" id="kq-worker">';
  const page = fs.readFileSync(from, 'latin1');
  if (!page.includes(marker)) throw new Error(from + ' has no worker script');
  const copy = path.join(dir, 'index.html');
  fs.writeFileSync(copy, page.replace(marker, marker + 'delete WebAssembly.Suspending; delete WebAssembly.promising;\n'), 'latin1');
  return copy;
}

function scratchDir(label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kq-web-' + label + '-'));
  scratchDirs.push(dir);
  return dir;
}

function removeScratchDirs() {
  while (scratchDirs.length > 0) fs.rmSync(scratchDirs.pop(), { recursive: true, force: true });
}

// The browser and the page's server for a file of tests: started before its first test, and
// ended with the scratch directories after its last. Returns {browser, server}, filled in then.
function sharedBrowserAndServer() {
  const { after, before } = require('node:test');
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await servePage();
  });
  after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.server) await shared.server.close();
    removeScratchDirs();
  });
  return shared;
}

// Runs a native program in dir; returns its standard output.
function run(program, args, dir) {
  return execFileSync(program, args, { cwd: dir, encoding: 'latin1' });
}

// Bytes that differ from run to run but are the same for a seed.
function randomBytes(size, seed) {
  const bytes = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

// The text of a file, as a list of lines, the way a terminal shows the program's console.
function shownLines(text) {
  return text.split(/\r?\n/).map((line) => line.replace(/^.*\r/, '').trimEnd());
}

module.exports = {
  pagePath, artifacts, kqencode, kqdecode, launchBrowser, launchWithProfile, openPage, finished, clearInputs, servePage,
  pageWithoutSuspension, scratchDir, removeScratchDirs, sharedBrowserAndServer, run, randomBytes, shownLines,
};

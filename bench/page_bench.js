// SPDX-License-Identifier: MIT
// The page's decoder beside the native kqdecode on the same sections: a random file of
// KQ_BENCH_MIB MiB (64) cut by kqencode -s 5000 into sections (-s 10000 past 256 MiB, and so
// on, since a file has at most 999 sections), saved one after another in one text file. Round after round (KQ_BENCH_RUNS, 5, after one warm-up round) kqdecode rebuilds it
// in a scratch directory (the rebuilt file removed, untimed, before each run), then the page
// served from 127.0.0.1 in Debian's chromium with a profile of its own (as a user's browser:
// the rebuilt file goes to the page's storage on disk) rebuilds it from the file chosen in its
// decode view, then the page opened from file:// (no storage there: the file is kept in
// memory), then that page as a browser without WebAssembly suspension runs it. Medians, with
// the lowest and highest run; MB/s is 10^6 bytes of the rebuilt file a second.
//
// The page decodes while its readers still read the file; its time is the whole, from the file
// chosen to the rebuilt file offered for download. Without suspension the page reads the whole
// file first, so that its time splits into reading the file alone (the browser's floor: no
// decoder can be done before the file has been read) and the run alone; both make the files'
// Blobs last. While the page works, its progress bar is read every 200 ms and the main
// thread's long tasks are recorded (Long Tasks API).
//
// KQ_BENCH_PAGES="LABEL=PATH ..." adds other builds of the page to the rounds, each served
// with its file on disk, from file:// and without suspension (another commit's page, the page
// with other kernels), for the throughput of each beside the same native runs.
//
//   node bench/page_bench.js        (after the release and wasm builds and cd web && npm ci)
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const kq = require('../web/tests/support');

const mib = Number(process.env.KQ_BENCH_MIB || 64);
const runs = Number(process.env.KQ_BENCH_RUNS || 5);
const lines = 5000 * Math.ceil(mib / 256);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeInput(dir) {
  const source = path.join(dir, 'big.bin');
  fs.writeFileSync(source, kq.randomBytes(mib << 20, 64));
  fs.mkdirSync(path.join(dir, 'sections'));
  kq.run(kq.kqencode, ['--short-names', '-s', String(lines), source], path.join(dir, 'sections'));
  const names = fs.readdirSync(path.join(dir, 'sections')).sort();
  const input = path.join(dir, 'sections.txt');
  fs.writeFileSync(input, Buffer.concat(names.map((n) => fs.readFileSync(path.join(dir, 'sections', n)))));
  fs.rmSync(path.join(dir, 'sections'), { recursive: true });
  return { source, input, sections: names.length };
}

function nativeSeconds(out, input) {
  fs.rmSync(path.join(out, 'BIG.BIN'), { force: true });
  const start = process.hrtime.bigint();
  const result = spawnSync(kq.kqdecode, [input], { cwd: out, stdio: 'ignore' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (result.status !== 0) throw new Error('kqdecode failed');
  return seconds;
}

// Installed in the page before its own script: the clock starts when a file is chosen and
// stops when the result is shown; the progress bar is sampled while the page works.
function instrument() {
  const b = (window.kqBench = { longTasks: [], samples: [], start: 0, end: 0 });
  new PerformanceObserver((list) => { for (const e of list.getEntries()) b.longTasks.push(e.duration); })
    .observe({ type: 'longtask', buffered: true });
  // Samples at 200 ms, 400 ms, ... after the file was chosen, until the result shows.
  let sampler = 0;
  document.addEventListener('change', () => {
    b.start = performance.now();
    b.end = 0;
    b.samples = [];
    clearInterval(sampler);
    sampler = setInterval(() => {
      if (b.end !== 0) return clearInterval(sampler);
      const bar = document.getElementById('progress');
      b.samples.push(bar.hasAttribute('value') ? bar.value : null);
    }, 200);
  }, true);
  new MutationObserver(() => {
    if (document.getElementById('status').textContent.startsWith('Done') && b.end === 0) b.end = performance.now();
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function openPage(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready');
  return page;
}

async function pageRun(page, input) {
  await kq.clearInputs(page);
  await page.evaluate(() => { document.getElementById('status').textContent = 'Waiting'; });
  await page.setInputFiles('#decode-files', input);
  await page.waitForFunction(() => window.kqBench.end > 0, null, { timeout: 600000 });
  return page.evaluate(() => {
    const times = document.getElementById('status').dataset;
    return { whole: (window.kqBench.end - window.kqBench.start) / 1000, read: Number(times.readSeconds),
             run: Number(times.runSeconds), files: Number(times.filesSeconds), samples: window.kqBench.samples };
  });
}

async function checkDownload(page, source) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
  if (!fs.readFileSync(await download.path()).equals(fs.readFileSync(source))) throw new Error('the rebuilt file differs');
}

// Samples taken before the run show no value or 0; those of the run must rise.
function progressVerdict(samples) {
  const values = samples.filter((v) => v !== null && v > 0);
  const rising = values.every((v, i) => i === 0 || v > values[i - 1]);
  return { before: samples.length - values.length, values, rising };
}

(async () => {
  const dir = kq.scratchDir('bench');
  const { source, input, sections } = makeInput(dir);
  const bytes = fs.statSync(source).size;
  const inputBytes = fs.statSync(input).size;
  const out = path.join(dir, 'native');
  fs.mkdirSync(out);

  const browser = await kq.launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(instrument);
  // Each build of the page, as it is and without suspension; the first is this tree's.
  const builds = [{ label: 'page', file: kq.pagePath }];
  for (const item of (process.env.KQ_BENCH_PAGES || '').split(/\s+/).filter(Boolean)) {
    const [label, file] = item.split('=');
    builds.push({ label, file: path.resolve(file) });
  }
  for (const build of builds) {
    build.early = await openPage(context, 'file://' + build.file);
    build.readFirst = await openPage(context, 'file://' + kq.pageWithoutSuspension(kq.scratchDir('plain'), build.file));
    build.page = [];
    build.plain = [];
  }
  const profile = await kq.launchWithProfile();
  await profile.addInitScript(instrument);
  for (const build of builds) {
    build.server = await kq.servePage(build.file);
    build.onDisk = await openPage(profile, build.server.url);
    build.disk = [];
  }
  const onDisk = builds[0].onDisk;
  const disk = builds[0].disk;
  const native = [];
  for (let round = 0; round <= runs; ++round) {
    const n = nativeSeconds(out, input);
    for (const build of builds) {
      const d = await pageRun(build.onDisk, input);
      if (round === 0) await checkDownload(build.onDisk, source); else build.disk.push(d);
    }
    for (const build of builds) {
      const p = await pageRun(build.early, input);
      const q = await pageRun(build.readFirst, input);
      if (round === 0) {  // the warm-up round: the rebuilt files are checked
        await checkDownload(build.early, source);
        await checkDownload(build.readFirst, source);
        continue;
      }
      build.page.push(p);
      build.plain.push(q);
    }
    if (round > 0) native.push(n);
  }
  const longTasks = await onDisk.evaluate(() => window.kqBench.longTasks);
  await browser.close();
  await profile.close();
  for (const build of builds) await build.server.close();
  kq.removeScratchDirs();

  const n = median(native);
  const row = (label, values) => {
    if (values.some(Number.isNaN)) return `| ${label} | (not measured by that build) | | | |`;
    const m = median(values);
    return `| ${label} | ${m.toFixed(3)} s | ${Math.min(...values).toFixed(3)} to ${Math.max(...values).toFixed(3)} s | ` +
           `${(bytes / 1e6 / m).toFixed(0)} | 1/${(m / n).toFixed(2)} |`;
  };
  console.log(`${mib} MiB file, ${sections} sections of ${lines} lines, one input of ${inputBytes} bytes; ` +
              `${runs} interleaved rounds after a warm-up, medians`);
  console.log('| Decoder | Median | Range | MB/s | Throughput beside kqdecode |');
  console.log('|---|---:|---|---:|---:|');
  console.log(`| native kqdecode | ${n.toFixed(3)} s | ${Math.min(...native).toFixed(3)} to ${Math.max(...native).toFixed(3)} s | ` +
              `${(bytes / 1e6 / n).toFixed(0)} | 1 |`);
  console.log(row('page from http://, file on disk, the whole (file chosen to file offered)', disk.map((r) => r.whole)));
  for (const build of builds.slice(1)) console.log(row(build.label + ' from http://, file on disk, the whole', build.disk.map((r) => r.whole)));
  for (const { label, page, plain } of builds) {
    console.log(row(label + ' from file://, file in memory, the whole', page.map((r) => r.whole)));
    console.log(row(label + ', of that: its Blob', page.map((r) => r.files)));
    console.log(row(label + ' without suspension, the whole', plain.map((r) => r.whole)));
    console.log(row(label + ' without suspension, reading the file alone', plain.map((r) => r.read)));
    console.log(row(label + ' without suspension, the run alone', plain.map((r) => r.run)));
    console.log(row(label + ' without suspension, its Blob', plain.map((r) => r.files)));
  }
  disk.forEach((r, i) => {
    const p = progressVerdict(r.samples);
    console.log(`page run ${i + 1}: progress samples ${JSON.stringify(r.samples.map((v) => (v === null ? null : +v.toFixed(3))))}: ` +
                `${p.before} before the run, ${p.values.length} during it, ${p.rising ? 'rising' : 'NOT rising'}`);
  });
  const longest = longTasks.length ? Math.max(...longTasks) : 0;
  console.log(`main thread: ${longTasks.length} long tasks (over 50 ms), the longest ${longest.toFixed(0)} ms`);
})().catch((e) => { console.error(e); process.exit(1); });

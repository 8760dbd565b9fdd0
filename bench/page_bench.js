// The page's decoder beside the native kqdecode on the same sections: a random file of
// KQ_BENCH_MIB MiB (64) cut by kqencode -s 5000 into sections, saved one after another in one
// text file. kqdecode rebuilds it KQ_BENCH_RUNS times (5) in a scratch directory; the page,
// opened from file:// in Debian's chromium, rebuilds it as often from the file chosen in its
// decode view. Medians; MB/s is 10^6 bytes of the rebuilt file a second.
//
// The page's time is given twice: the whole (from the file chosen to the rebuilt file offered)
// and the run alone (the decoder in the worker, from the bytes read to the file in memory);
// the rest is the browser reading the file. While the page works, its progress bar is read
// every 200 ms and the main thread's long tasks are recorded (Long Tasks API).
//
//   node bench/page_bench.js        (after the release and wasm builds and cd web && npm ci)
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const kq = require('../web/tests/support');

const mib = Number(process.env.KQ_BENCH_MIB || 64);
const runs = Number(process.env.KQ_BENCH_RUNS || 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeInput(dir) {
  const source = path.join(dir, 'big.bin');
  fs.writeFileSync(source, kq.randomBytes(mib << 20, 64));
  fs.mkdirSync(path.join(dir, 'sections'));
  kq.run(kq.kqencode, ['-s', '5000', source], path.join(dir, 'sections'));
  const names = fs.readdirSync(path.join(dir, 'sections')).sort();
  const input = path.join(dir, 'sections.txt');
  fs.writeFileSync(input, Buffer.concat(names.map((n) => fs.readFileSync(path.join(dir, 'sections', n)))));
  return { source, input, sections: names.length };
}

function nativeSeconds(dir, input) {
  const out = path.join(dir, 'native');
  fs.mkdirSync(out);
  const times = [];
  for (let i = 0; i < runs; ++i) {
    fs.rmSync(path.join(out, 'BIG.BIN'), { force: true });
    const start = process.hrtime.bigint();
    const result = spawnSync(kq.kqdecode, [input], { cwd: out, stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (result.status !== 0) throw new Error('kqdecode failed');
  }
  return times;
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

async function pageRuns(input, source) {
  const browser = await kq.launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  await page.goto('file://' + kq.pagePath);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready');
  const results = [];
  for (let i = 0; i < runs; ++i) {
    await page.evaluate(() => { document.getElementById('status').textContent = 'Waiting'; });
    await page.setInputFiles('#decode-files', input);
    await page.waitForFunction(() => window.kqBench.end > 0, null, { timeout: 600000 });
    results.push(await page.evaluate(() => ({
      whole: (window.kqBench.end - window.kqBench.start) / 1000,
      run: Number(document.getElementById('status').dataset.runSeconds),
      read: Number(document.getElementById('status').dataset.readSeconds),
      samples: window.kqBench.samples,
    })));
    if (i === 0) {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#decode-files-list button.download')]);
      if (!fs.readFileSync(await download.path()).equals(fs.readFileSync(source))) throw new Error('the rebuilt file differs');
    }
  }
  const longTasks = await page.evaluate(() => window.kqBench.longTasks);
  await browser.close();
  return { results, longTasks };
}

// Samples taken while the page read the file show no value; those of the run must rise.
function progressVerdict(samples) {
  const values = samples.filter((v) => v !== null && v > 0);
  const rising = values.every((v, i) => i === 0 || v > values[i - 1]);
  return { reading: samples.length - values.length, values, rising };
}

(async () => {
  const dir = kq.scratchDir('bench');
  const { source, input, sections } = makeInput(dir);
  const bytes = fs.statSync(source).size;
  const inputBytes = fs.statSync(input).size;
  const native = nativeSeconds(dir, input);
  const { results, longTasks } = await pageRuns(input, source);
  fs.rmSync(dir, { recursive: true, force: true });

  const rate = (s) => (bytes / 1e6 / s).toFixed(0);
  const n = median(native);
  const whole = median(results.map((r) => r.whole));
  const run = median(results.map((r) => r.run));
  const read = median(results.map((r) => r.read));
  console.log(`${mib} MiB file, ${sections} sections of 5000 lines, one input of ${inputBytes} bytes; ${runs} runs each, medians`);
  console.log('| Decoder | Median | MB/s | Throughput beside kqdecode |');
  console.log('|---|---:|---:|---:|');
  console.log(`| native kqdecode | ${n.toFixed(3)} s | ${rate(n)} | 1 |`);
  console.log(`| page, the whole (file chosen to file offered) | ${whole.toFixed(3)} s | ${rate(whole)} | 1/${(whole / n).toFixed(2)} |`);
  console.log(`| page, the run alone (in the worker) | ${run.toFixed(3)} s | ${rate(run)} | 1/${(run / n).toFixed(2)} |`);
  console.log(`| page, reading the file (in the worker) | ${read.toFixed(3)} s | | |`);
  console.log('native runs: ' + native.map((t) => t.toFixed(3)).join(' '));
  console.log('page runs (whole / run): ' + results.map((r) => r.whole.toFixed(3) + '/' + r.run.toFixed(3)).join(' '));
  results.forEach((r, i) => {
    const p = progressVerdict(r.samples);
    console.log(`run ${i + 1}: progress samples ${JSON.stringify(r.samples.map((v) => (v === null ? null : +v.toFixed(3))))}: ` +
                `${p.reading} while reading, ${p.values.length} during the run, ${p.rising ? 'rising' : 'NOT rising'}`);
  });
  const longest = longTasks.length ? Math.max(...longTasks) : 0;
  console.log(`main thread: ${longTasks.length} long tasks (over 50 ms), the longest ${longest.toFixed(0)} ms`);
})().catch((e) => { console.error(e); process.exit(1); });

// A capture through the page of the real window under Xvfb, end to end: the
// PresentMon double (the real PresentMon cannot run here) replays a recorded
// capture; the page starts and stops it, shows the card and both charts, the
// history lists it, and export writes its CSV. The window keeps answering
// while a stop waits for a PresentMon that ignores the request to end.
import assert from 'node:assert/strict';
import { copyFile, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { longestWait, sleep, startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const fixture = process.env.LORVANE_CAPTURE_FIXTURE;
const screenshot = process.env.LORVANE_E2E_CAPTURE_SCREENSHOT;
let work;
let window;

before(async () => {
  assert.ok(bin && fixture, 'LORVANE_BIN_DIR and LORVANE_CAPTURE_FIXTURE are set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-capture-'));
  await mkdir(path.join(work, 'bin'));
  await mkdir(path.join(work, 'home'));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  // PresentMon is looked for beside the program: a copy of it in `work`, the
  // double behind a wrapper in work/bin. A file "hung" in the working folder
  // makes the double ignore the request to end, as a hung PresentMon would.
  await copyFile(path.join(bin, 'lorvane'), path.join(work, 'lorvane'));
  await copyFile(path.join(bin, 'presentmon_double'), path.join(work, 'bin', 'presentmon_double'));
  await writeFile(
    path.join(work, 'bin', 'PresentMon.exe'),
    `#!/bin/sh\n[ -f '${work}/hung' ] && export LORVANE_PM_DOUBLE_IGNORE_TERM=1\nexec '${work}/bin/presentmon_double' "$@"\n`,
    { mode: 0o755 },
  );
  window = await startWindow({
    bin: work,
    cwd: work,
    env: {
      LORVANE_LOG: 'lorvane_desktop=debug',
      LORVANE_FRAME_SOURCE: 'presentmon', // the double stands in for PresentMon
      LORVANE_PM_DOUBLE_REPLAY: fixture,
      LORVANE_PM_DOUBLE_RATE: '400', // about 3 s of frames
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CONFIG_HOME: path.join(work, 'config'),
      XDG_RUNTIME_DIR: path.join(work, 'run'),
    },
  });
});

after(async () => {
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

const status = () => window.run("return document.querySelector('#capture-status').textContent");
// The status line, with any error lines after it (shown when a wait times out).
const statusAndErrors = () =>
  window.run("return ['#capture-status', '#capture-errors'].map((s) => document.querySelector(s).textContent).join(' | ')");

test('a capture through the page: progress, card, both charts, history, export', async () => {
  const { run, click } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  await until('the empty history', () => run("return !!document.querySelector('#capture-history .notice')"));
  await run("const f = document.querySelector('#capture-process'); f.value = 'FarCryNewDawn.exe'; return true;");
  await click('#capture-start');
  await until('frames counted while it runs', async () => {
    const shown = await statusAndErrors();
    return /^采集中: [\d.]+ 秒 · [1-9]\d* 帧/.test(shown) || shown.includes('失败') ? shown : false;
  }).then((shown) => assert.match(shown, /^采集中: [\d.]+ 秒 · [1-9]\d* 帧/));
  await sleep(3500); // the replay's rows all written
  await click('#capture-stop');
  await until('both charts', () => run("return document.querySelectorAll('#capture-result .chart canvas').length >= 2"));

  const figures = await run(`return [...document.querySelectorAll('#capture-result .figure')]
      .map((f) => [f.querySelector('.label').textContent, f.querySelector('.value').textContent]);`);
  assert.deepEqual(figures.slice(0, 6), [
    ['平均帧率', '76.8'], ['1% Low', '59.4'], ['0.1% Low', '12.8'], ['最低帧率', '12.5'], ['最高帧率', '127.3'], ['帧数', '1171'],
  ]);
  // Frame time (its stutters marked on points of their own), frame rate, the percentile curve, the distribution.
  const charts = await run(`return [...document.querySelectorAll('#capture-result .chart')]
      .map((c) => [c.uplot.data[1].filter((v) => v != null).length, c.uplot.series[0].label]);`);
  const points = charts.slice(0, 2).map(([drawn]) => drawn);
  assert.deepEqual(charts.slice(2).map(([, x]) => x), ['百分位 (%)', '帧时间 (ms)']);
  assert.deepEqual(points, [1171, 1171]);
  // uPlot's style sheet reached the page past its content policy: its overlay is laid over the plot.
  await until('the charts styled', () =>
    run("return getComputedStyle(document.querySelector('#capture-result .u-over')).position === 'absolute'"));
  const history = await until('the history entry', () =>
    run("return [...document.querySelectorAll('#capture-history .history-row:not(.head)')].map((r) => [r.dataset.id, r.querySelector('.game').textContent])"));
  assert.deepEqual(history, [['1', 'FarCryNewDawn.exe']]);
  assert.match(window.log.text, /capture 1 of FarCryNewDawn.exe saved \(1171 frames\)/);

  if (screenshot) {
    await run("document.querySelector('#capture-status').scrollIntoView(); return true;");
    await sleep(300);
    await writeFile(screenshot, await window.screenshot());
  }

  await click('#capture-history .history-row[data-id="1"] .btn-secondary');
  const notice = await until('the export notice', () =>
    run("return document.querySelector('.export-done')?.textContent"));
  const downloads = path.join(work, 'home', 'Downloads');
  const [file] = await readdir(downloads);
  assert.equal(notice, `已导出到: ${path.join(downloads, file)}`);
  const csv = (await readFile(path.join(downloads, file), 'utf8')).split('\n');
  assert.equal(csv[0], 'frame,elapsed_ms,frame_time_ms,fps');
  assert.equal(csv.length, 1171 + 2);
});

test('the window keeps answering while a stop waits for PresentMon to end', async () => {
  const { run, click } = window;
  // A PresentMon that ignores the request to end: the stop waits its grace time.
  await writeFile(path.join(work, 'hung'), '');
  await run(`document.querySelector('#capture-process').value = 'FarCryNewDawn.exe'; return true;`);
  await click('#capture-start');
  await until('the capture running', async () => (await status()).startsWith('采集中'));
  const began = performance.now();
  await click('#capture-stop');
  const longest = await longestWait(window, "return document.querySelector('#capture-status').textContent === '采集已结束'");
  const stop = performance.now() - began;
  console.log(`stop took ${stop.toFixed(0)} ms; longest main-loop wait meanwhile: ${longest.toFixed(1)} ms`);
  assert.ok(stop > 1500, `the stop waited ${stop} ms: PresentMon was not hung`);
  assert.ok(longest < 1000, `the window did not answer for ${longest} ms`);
});

// The capture history of the built page in headless Debian chromium over the
// fake back end: it follows the back end's history-changed event, a comparison
// goes with a deleted capture, names tell runs of one game apart, the back
// end's known errors read in Chinese, and the layout holds at 800 px.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { installFakeBackend, savedCapture } from './fake_backend.mjs';
import { serve } from './serve.mjs';

const dist = process.env.LORVANE_PAGE_DIST;
const STEP = 10_000;
const hardware = { cpu: { name: 'CPU', cores: 8, threads: 16, arch: 'x86_64' }, gpus: [], ram: { total_gb: 16, used_gb: 8 }, os: 'OS', platform: 'linux' };
const OLD = Date.UTC(2026, 11, 1, 20, 0, 0);

let browser;
let site;
let profile;

before(async () => {
  assert.ok(dist, 'LORVANE_PAGE_DIST names the built page');
  profile = await mkdtemp(path.join(tmpdir(), 'lorvane-chromium-'));
  site = await serve(dist);
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 60_000,
    viewport: { width: 1100, height: 720 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  await browser.route((url) => url.origin !== site.origin, (route) => route.abort());
});

after(async () => {
  await browser?.close();
  site?.server.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

async function openPage(seed, viewport) {
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP);
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript(installFakeBackend, { hardware, games: [], captures: [], ...seed });
  await page.goto(site.origin + '/');
  return page;
}

async function showHistory(page, rows) {
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector(`#capture-history .history-row:not(.head) >> nth=${rows - 1}`);
}

const listCalls = (page) => page.evaluate(() => window.__calls.filter((c) => c.cmd === 'list_captures').length);
const rowIds = (page) => page.$$eval('#capture-history .history-row:not(.head)', (r) => r.map((e) => Number(e.dataset.id)));
// A capture saved, or one deleted, by another process, then the back end's event.
const elsewhere = (page, change) =>
  page.evaluate((c) => {
    if (c.add) window.__backend.captures.push({ ...window.__backend.captures[0], ...c.add });
    if (c.remove) window.__backend.captures.splice(window.__backend.captures.findIndex((x) => x.id === c.remove), 1);
    window.__lorvaneEmit('history-changed', null);
  }, change);

async function compareTwo(page, ids) {
  for (const id of ids) await page.check(`#capture-history input[data-id="${id}"]`);
  await page.click('#capture-compare');
  await page.waitForSelector('#capture-comparison .chart >> nth=1');
}

test('history-changed lists again: a capture saved elsewhere appears, one deleted elsewhere takes its comparison along', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'vkcube', OLD, 10), savedCapture(2, 'vkcube', OLD + 60_000, 8)] });
  // Before the section is shown the event asks nothing.
  await page.waitForSelector('#hardware-info .card');
  await page.evaluate(() => window.__lorvaneEmit('history-changed', null));
  await page.waitForTimeout(200);
  assert.equal(await listCalls(page), 0);

  await showHistory(page, 2);
  const before = await listCalls(page);
  await compareTwo(page, [1, 2]);
  await elsewhere(page, { add: { id: 7, game_name: 'glxgears', started_at_ms: OLD + 120_000 } });
  await page.waitForSelector('#capture-history .history-row[data-id="7"]');
  assert.deepEqual(await rowIds(page), [7, 2, 1]);
  assert.equal(await listCalls(page), before + 1);
  // The comparison still shows both of its captures.
  assert.equal(await page.locator('#capture-comparison .compare-table').count(), 1);

  await elsewhere(page, { remove: 1 });
  await page.waitForFunction(() => !document.querySelector('#capture-history .history-row[data-id="1"]'));
  assert.equal(await page.locator('#capture-comparison *').count(), 0);
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (1/8)');

  // A burst of events while a list is under way lists at most once more.
  const burst = await listCalls(page);
  await page.evaluate(() => { for (let i = 0; i < 5; i += 1) window.__lorvaneEmit('history-changed', null); });
  await page.waitForTimeout(300);
  assert.ok((await listCalls(page)) - burst <= 2, `${(await listCalls(page)) - burst} lists for 5 events`);
  await page.close();
});

test('deleting a compared capture here clears the comparison', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'A', OLD, 10), savedCapture(2, 'B', OLD + 1, 8), savedCapture(3, 'C', OLD + 2, 9)] });
  await showHistory(page, 3);
  await compareTwo(page, [1, 2]);
  // Deleting one not compared keeps it.
  const remove = (id) => page.locator(`#capture-history .history-row[data-id="${id}"] .btn-danger`);
  await remove(3).click();
  await remove(3).click();
  await page.waitForFunction(() => !document.querySelector('#capture-history .history-row[data-id="3"]'));
  assert.equal(await page.locator('#capture-comparison .compare-table').count(), 1);
  await remove(2).click();
  await remove(2).click();
  await page.waitForFunction(() => !document.querySelector('#capture-history .history-row[data-id="2"]'));
  assert.equal(await page.locator('#capture-comparison *').count(), 0);
  await page.close();
});

test('a name given to a capture shows in its row and tells two runs of one game apart in a comparison', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'gearsgame', OLD, 10), savedCapture(2, 'gearsgame', OLD + 90_000, 8)] });
  await showHistory(page, 2);
  const row = '#capture-history .history-row[data-id="2"]';
  await page.click(`${row} >> text=命名`);
  await page.fill(`${row} .name-edit`, '  低画质 ');
  await page.press(`${row} .name-edit`, 'Enter');
  await page.waitForSelector(`${row} .capture-name`);
  assert.equal(await page.locator(`${row} .capture-name`).innerText(), '低画质');
  assert.equal(await page.locator(`${row} .game`).innerText(), 'gearsgame');
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'rename_capture').map((c) => c.args)), [{ id: 2, name: '  低画质 ' }]);

  await compareTwo(page, [1, 2]);
  const heads = await page.$$eval('#capture-comparison .compare-table th', (h) => h.map((e) => e.textContent));
  assert.match(heads[1], /^A: gearsgame · 2026-12-0\d \d\d:00:00$/);
  assert.match(heads[2], /^B: 低画质 \(gearsgame\) · 2026-12-0\d \d\d:01:30$/);
  const series = await page.$eval('#capture-comparison .chart', (e) => e.uplot.series.map((s) => s.label));
  assert.deepEqual(series.slice(1), heads.slice(1, 3));

  // Escape leaves the name as it was; a refused name says why under the row.
  await page.click(`${row} >> text=命名`);
  await page.fill(`${row} .name-edit`, 'x');
  await page.press(`${row} .name-edit`, 'Escape');
  await page.waitForSelector(`${row} .capture-name`);
  assert.equal(await page.locator(`${row} .capture-name`).innerText(), '低画质');
  await page.click(`${row} >> text=命名`);
  await page.waitForSelector(`${row} .name-edit`);
  await page.$eval(`${row} .name-edit`, (e) => { e.maxLength = 1000; });
  await page.fill(`${row} .name-edit`, 'y'.repeat(101));
  await page.press(`${row} .name-edit`, 'Enter');
  await page.waitForSelector(`${row} + .row-error`);
  assert.equal(await page.locator(`${row} + .row-error .error-text`).innerText(), '命名失败: 采集名称最多 100 个字符。');
  await page.close();
});

test('a note written on an opened capture shows under its title and in its row; a refused one says why', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'gearsgame', OLD, 10, { label: '低画质' })] });
  await showHistory(page, 1);
  const row = '#capture-history .history-row[data-id="1"]';
  await page.click(`${row} >> text=打开`);
  await page.waitForSelector('#capture-result .result-name');
  assert.equal(await page.locator('#capture-result .result-name').innerText(), '低画质');
  await page.click('#capture-result >> text=添加备注');
  const note = '<b>驱动 551.23</b>\n第二行';
  await page.fill('#capture-result .note-edit', `  ${note} `);
  await page.click('#capture-result .note-actions >> text=保存');
  await page.waitForSelector('#capture-result .result-note:not([hidden])');
  // Text, not markup, its line break kept.
  assert.equal(await page.locator('#capture-result .result-note').textContent(), note);
  assert.equal(await page.locator('#capture-result .result-note b').count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'set_capture_note').map((c) => c.args)),
    [{ id: 1, note: `  ${note} ` }]);
  await page.evaluate(() => window.__lorvaneEmit('history-changed', null));
  await page.waitForSelector(`${row} .capture-note`);
  assert.equal(await page.locator(`${row} .capture-note`).innerText(), '<b>驱动 551.23</b>');

  await page.click('#capture-result >> text=编辑备注');
  assert.equal(await page.locator('#capture-result .note-edit').inputValue(), note);
  await page.$eval('#capture-result .note-edit', (e) => { e.maxLength = 5000; });
  await page.fill('#capture-result .note-edit', 'n'.repeat(2001));
  await page.click('#capture-result .note-actions >> text=保存');
  await page.waitForSelector('#capture-result .result-note-block .error');
  assert.match(await page.locator('#capture-result .result-note-block .error').innerText(), /采集备注最多 2000 个字符/);
  await page.click('#capture-result .note-actions >> text=取消');
  assert.equal(await page.locator('#capture-result .result-note').textContent(), note);
  await page.close();
});

// The figures as get_capture sends them (analysis/frame_figures.hpp's keys).
const figuresOf = (p99, stutter) => ({
  p50_ms: 10, p90_ms: 12, p95_ms: 14, p99_ms: p99, p99_9_ms: 60,
  p50_fps: 100, p90_fps: 1000 / 12, p95_fps: 1000 / 14, p99_fps: 1000 / p99, p99_9_fps: 1000 / 60,
  low_1_avg_fps: 25, low_01_avg_fps: 16.7, frame_time_sd_ms: 3.25, stutter_frames: 3,
  stutter_count_pct: 0.5, stutter_time_pct: stutter, below_30_fps_time_pct: 4, below_60_fps_time_pct: 9.5,
  variation_over_2ms_pct: 20, variation_over_4ms_pct: 10, variation_over_8ms_pct: 5, variation_over_12ms_pct: 1,
});

// get_capture's "shape" (analysis/frame_shape.hpp's keys).
const shapeOf = (ms) => ({
  curve: { percent: [0, 50, 99, 100], ms: [ms, ms, ms * 2, ms * 6] },
  distribution: { first_ms: ms, bin_ms: 1, share: [97, 2, 1] },
  stutters: { t: [1.005, 3.5], ms: [ms * 6, ms * 6] },
});

test('a capture opens with its percentiles and detail figures, each explained; a comparison weighs them', async () => {
  const page = await openPage({
    captures: [
      savedCapture(1, 'A', OLD, 10, { figures: figuresOf(40, 2.5), shape: shapeOf(10) }),
      savedCapture(2, 'B', OLD + 60_000, 10, { figures: figuresOf(30, 5), shape: shapeOf(8) }),
    ],
  });
  await showHistory(page, 2);
  await page.click('#capture-history .history-row[data-id="1"] >> text=打开');
  await page.waitForSelector('#capture-result .percentile-table');
  const rows = await page.$$eval('#capture-result .percentile-table tr', (r) => r.map((e) => [...e.children].map((c) => c.textContent)));
  assert.deepEqual(rows, [
    ['帧时间百分位', 'P50', 'P90', 'P95', 'P99', 'P99.9'],
    ['帧时间', '10.00 ms', '12.00 ms', '14.00 ms', '40.00 ms', '60.00 ms'],
    ['帧率', '100.0', '83.3', '71.4', '25.0', '16.7'],
  ]);
  const cards = await page.$$eval('#capture-result .detail-figures .figure', (f) =>
    f.map((e) => [e.querySelector('.label').textContent, e.querySelector('.value').textContent, e.querySelector('.figure-note').textContent.length > 10]));
  assert.deepEqual(cards.slice(0, 4), [
    ['1% Low 平均', '25.0', true],
    ['0.1% Low 平均', '16.7', true],
    ['帧时间标准差', '3.25 ms', true],
    ['卡顿帧', '0.5%', true],
  ]);
  assert.match(await page.locator('#capture-result .figure-details > .figure-note').first().innerText(), /帧数 ÷ 总时间.*MangoHud/);
  // Four charts: frame time with the stutters marked, frame rate, the percentile curve, the distribution.
  const charts = await page.$$eval('#capture-result .chart', (c) =>
    c.map((e) => ({ series: e.uplot.series.map((s) => s.label), points: e.uplot.data[0].length })));
  assert.deepEqual(charts.map((c) => c.series), [
    ['时间 (s)', 'A', '卡顿帧'],
    ['时间 (s)', 'A'],
    ['百分位 (%)', 'A'],
    ['帧时间 (ms)', 'A'],
  ]);
  const marks = await page.$eval('#capture-result .chart', (e) => e.uplot.data[2].filter((v) => v != null));
  assert.deepEqual(marks, [60, 60]);
  assert.deepEqual(await page.$eval('#capture-result .chart >> nth=3', (e) => e.uplot.data[1]), [97, 2, 1, null]);

  // B has the shorter P99 (better) and twice the stutter time (worse).
  await compareTwo(page, [1, 2]);
  const compared = await page.$$eval('#capture-comparison .compare-table tr', (r) =>
    r.map((e) => [e.children[0].textContent, e.children[3].textContent, e.children[3].className]));
  assert.deepEqual(compared.find(([label]) => label === 'P99 帧时间'), ['P99 帧时间', '-25.0%', 'diff better']);
  assert.deepEqual(compared.find(([label]) => label === '卡顿时间'), ['卡顿时间', '+100.0%', 'diff worse']);
  // Both captures' curves and distributions on shared charts.
  const overlaid = await page.$$eval('#capture-comparison .chart', (c) => c.map((e) => e.uplot.series.length));
  assert.deepEqual(overlaid, [3, 3, 3, 3]);
  await page.close();
});

test("the back end's known errors read in Chinese with the original beneath; others as they are", async () => {
  const cases = [
    ['Cannot export to /home/ann/x.csv: a file of that name exists', '无法导出到 /home/ann/x.csv：已有同名文件。'],
    ['Cannot export to /mnt/ro/x.csv: the folder is read-only or cannot be written', '文件夹是只读的，或没有写入权限。'],
    ['Cannot export to /home/ann/x.csv: the disk is full', '磁盘已满，无法写入。'],
    ['No capture with id 4', '找不到编号为 4 的采集（可能已被删除）。'],
    ['No running process is named "vkcube". Start the game (with MangoHud, see `lorvane-cli launch`), check ...', '没有名为“vkcube”的运行中进程。请先启动游戏（在 Linux 上用 lorvane-cli launch 启动，以加载 MangoHud），再开始采集。'],
    ['"glxgears" (pid 42) is running without MangoHud, which Lorvane measures frames with on Linux. Quit ...', '“glxgears” (pid 42) 运行时没有加载 MangoHud。请退出游戏，用 lorvane-cli launch -- 命令 重新启动它（Steam 游戏：把 lorvane-cli launch-option 输出的一行填入启动选项），再开始采集。'],
    ['"vkcube" ended during the capture and its MangoHud (v0.6.8) left no frames: this version ...', '“vkcube”在采集过程中退出了，它的 MangoHud（v0.6.8）没有留下任何帧：这个版本只在停止记录时写日志，而游戏在第一段记录写出之前就退出了。请多采集几秒再关闭游戏。'],
    ['No frames were captured: the game drew nothing while MangoHud was logging', '没有采集到任何帧，未保存到历史。'],
    ['PresentMon.exe not found. Please place it in the bin/ folder.', '找不到 PresentMon.exe。请把它放在程序旁边的 bin/ 文件夹中。'],
    ['open: Permission denied', '没有权限。'],
    ['Command export_capture not allowed by ACL', '此窗口无权执行命令 export_capture。'],
    ['something nobody has seen <b>before</b>', null],
  ];
  const page = await openPage({ captures: [savedCapture(4, 'Game', OLD, 10)] });
  await showHistory(page, 1);
  const row = '#capture-history .history-row[data-id="4"]';
  for (const [text, chinese] of cases) {
    await page.evaluate((t) => { window.__backend.exportError = t; }, text);
    await page.click(`${row} >> text=导出`);
    await page.waitForFunction(
      ([sel, t]) => {
        const line = document.querySelector(`${sel} + .row-error`);
        return line && (line.querySelector('.error-original')?.textContent ?? line.textContent).endsWith(t);
      },
      [row, text],
    );
    const shown = await page.$eval(`${row} + .row-error`, (e) => ({
      text: e.querySelector('.error-text').textContent,
      original: e.querySelector('.error-original')?.textContent ?? null,
      lines: e.parentElement.querySelectorAll('.row-error').length,
    }));
    if (chinese) {
      assert.deepEqual(shown, { text: `导出失败: ${chinese}`, original: text, lines: 1 }, text);
    } else {
      assert.deepEqual(shown, { text: `导出失败: ${text}`, original: null, lines: 1 }, text);
    }
  }
  assert.equal(await page.locator('#capture-section b').count(), 0);
  await page.close();
});

test('at 800 px wide: nothing wider than the window, headings over their columns, 确认删除 moves nothing, charts whole', async () => {
  const captures = [savedCapture(1, 'A game with a rather long name: Definitive Edition', OLD, 10, { label: '第一次 1080p 高画质' }), savedCapture(2, 'Short', OLD + 1, 8)];
  const page = await openPage({ captures }, { width: 800, height: 700 });
  await showHistory(page, 2);
  await page.waitForSelector('#capture-history .capture-name');
  const lefts = (selector) => page.$eval(selector, (r) => [...r.children].map((c) => Math.round(c.getBoundingClientRect().left)));
  const head = await lefts('#capture-history .history-row.head');
  const first = await lefts('#capture-history .history-row[data-id="1"]');
  const second = await lefts('#capture-history .history-row[data-id="2"]');
  assert.deepEqual(first, head);
  assert.deepEqual(second, head);
  await page.click('#capture-history .history-row[data-id="2"] .btn-danger');
  assert.equal(await page.locator('#capture-history .history-row[data-id="2"] .btn-danger').innerText(), '确认删除');
  assert.deepEqual(await lefts('#capture-history .history-row[data-id="2"]'), head);
  assert.deepEqual(await lefts('#capture-history .history-row[data-id="2"] .actions'), await lefts('#capture-history .history-row[data-id="1"] .actions'));

  await compareTwo(page, [1, 2]);
  await page.click('#capture-history .history-row[data-id="1"] >> text=打开');
  await page.waitForSelector('#capture-result .chart >> nth=1');
  const overflow = await page.evaluate(() => {
    const wide = [];
    for (const e of document.querySelectorAll('#capture-section *')) {
      const box = e.getBoundingClientRect();
      if (box.width > 0 && (box.right > window.innerWidth + 0.5 || box.left < -0.5)) wide.push(`${e.tagName}.${e.className}`);
    }
    for (const chart of document.querySelectorAll('.chart')) {
      if (chart.uplot.width > chart.clientWidth) wide.push(`chart ${chart.uplot.width} in ${chart.clientWidth}`);
    }
    return { wide, scrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth };
  });
  assert.deepEqual(overflow, { wide: [], scrolls: false });
  // Drawn wide, then the window narrowed: the charts narrow with it.
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.click('#capture-history .history-row[data-id="2"] >> text=打开');
  await page.waitForFunction(() => document.querySelector('#capture-result .chart')?.uplot.width > 850);
  await page.setViewportSize({ width: 900, height: 700 });
  await page.waitForFunction(() => [...document.querySelectorAll('.chart')].every((c) => c.uplot.width <= c.clientWidth));
  await page.close();
});

test('up to eight compared: every one against the chosen baseline, grouped bars, overlaid charts; a ninth pick drops the oldest', async () => {
  const captures = Array.from({ length: 9 }, (_, i) => savedCapture(i + 1, `Run ${i + 1}`, OLD + i * 60_000, 10 + i));
  const page = await openPage({ captures });
  await showHistory(page, 9);
  for (const id of [1, 2, 3, 4, 5, 6, 7, 8, 9]) await page.check(`#capture-history input[data-id="${id}"]`);
  assert.equal(await page.isChecked('#capture-history input[data-id="1"]'), false);
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (8/8)');
  await page.uncheck('#capture-history input[data-id="9"]');
  await page.uncheck('#capture-history input[data-id="8"]');
  await page.uncheck('#capture-history input[data-id="7"]');
  await page.uncheck('#capture-history input[data-id="6"]');
  await page.uncheck('#capture-history input[data-id="5"]');
  // Three compared, picked 2, 3, 4: A, B, C.
  await page.click('#capture-compare');
  await page.waitForSelector('#capture-comparison .chart >> nth=1');
  const table = () =>
    page.$$eval('#capture-comparison .compare-table tr', (r) => r.map((e) => [...e.children].map((c) => c.textContent)));
  let rows = await table();
  assert.deepEqual(rows[0].map((h) => h.replace(/ · .*/, '')), ['', 'A: Run 2', 'B: Run 3', '差异 (B 对 A)', 'C: Run 4', '差异 (C 对 A)']);
  const avg = (ms) => ((600 * 1000) / (ms * 615)).toFixed(1); // 600 frames, three of them six times as long
  assert.deepEqual(rows[1], ['平均帧率', avg(11), avg(12), '-8.3%', avg(13), '-15.4%']);
  // Another baseline: C first, the others against it.
  await page.selectOption('#capture-comparison .compare-base', '2');
  rows = await table();
  assert.deepEqual(rows[0].map((h) => h.replace(/ · .*/, '')), ['', 'C: Run 4', 'A: Run 2', '差异 (A 对 C)', 'B: Run 3', '差异 (B 对 C)']);
  assert.deepEqual(rows[1], ['平均帧率', avg(13), avg(11), '+18.2%', avg(12), '+8.3%']);
  assert.equal(await page.locator('#capture-comparison tr:nth-child(2) td:nth-child(4)').getAttribute('class'), 'diff better');
  // The bars: one group a figure, one bar a capture, the longest the highest.
  const bars = await page.$$eval('#capture-comparison .bar-group', (groups) =>
    groups.map((g) => [g.querySelector('.bar-title').textContent, [...g.querySelectorAll('.bar')].map((b) => parseFloat(b.style.width))]));
  assert.deepEqual(bars.map(([title]) => title), ['平均帧率', '1% Low', '0.1% Low']);
  assert.equal(bars[0][1][0], 100);
  assert.ok(Math.abs(bars[0][1][2] - (11 / 13) * 100) < 1e-3, `${bars[0][1]}`);
  // Every chart holds all three.
  const series = await page.$$eval('#capture-comparison .chart', (c) => c.map((e) => e.uplot.series.length));
  assert.deepEqual(series, [4, 4]);
  await page.close();
});

test('a set of passes: its list, each pass with its figures and whether it strays, the spread across passes, the pooled figures; the user leaves a pass out and moves the line', async () => {
  const pass = (n, avg, low, outlier = false) => ({
    ...savedCapture(10 + n, 'Bench', OLD + n, 10), pass: n, avg_fps: avg, fps_1_low: low, fps_01_low: low - 5, total_frames: 600, excluded: false, outlier,
  });
  const set = {
    id: 4, name: '三遍', game_name: 'Bench', process_name: 'bench.exe', created_at_ms: OLD,
    plan: { passes: 3, pass_secs: 30, delay_secs: 5 }, outlier_pct: 3, capture_ids: [11, 12, 13], excluded: [false, false, false],
    passes: [pass(1, 100, 60), pass(2, 101, 61), pass(3, 80, 40, true)],
    kept: 3,
    across: [{ key: 'avg_fps', per_pass: [100, 101, 80], mean: 93.667, sd: 11.846, cv_pct: 12.65 }],
    pooled: { avg_fps: 92.5, fps_1_low: 45, fps_01_low: 35, min_fps: 20, max_fps: 150, total_frames: 1800, duration_secs: 19.5 },
  };
  const page = await openPage({ captures: [savedCapture(1, 'Solo', OLD, 10)], sets: [set] });
  await showHistory(page, 1);
  await page.waitForSelector('#capture-sets .set-row');
  assert.match(await page.locator('#capture-sets .set-row .game').innerText(), /^三遍 · 2026-12-0\d \d\d:00:00$/);
  await page.click('#capture-sets .set-row >> text=查看');
  await page.waitForSelector('#capture-set-view .set-card');
  const passes = await page.$$eval('#capture-set-view .set-passes tr', (r) => r.map((e) => [...e.children].map((c) => c.textContent)));
  assert.deepEqual(passes.slice(1), [['1', '100.0', '60.0', '55.0', '600', '', ''], ['2', '101.0', '61.0', '56.0', '600', '', ''], ['3', '80.0', '40.0', '35.0', '600', '偏离', '']]);
  assert.deepEqual(await page.$$eval('#capture-set-view .set-across tr', (r) => r.map((e) => [...e.children].map((c) => c.textContent))),
    [['', '平均', '标准差', '变异系数'], ['平均帧率', '93.67', '11.85', '12.7%']]);
  const pooled = await page.$$eval('#capture-set-view .figure', (f) => f.map((e) => e.querySelector('.value').textContent));
  assert.deepEqual(pooled.slice(0, 3), ['92.5', '45.0', '35.0']);

  // Leaving the stray out sends the user's word and shows the answer.
  await page.uncheck('#capture-set-view tr[data-pass="3"] input');
  await page.waitForSelector('#capture-set-view tr[data-pass="3"].left-out');
  await page.fill('#capture-set-view .outlier-pct', '25');
  await page.click('#capture-set-view >> text=应用');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'set_outlier_pct'));
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.cmd.startsWith('set_')).map((c) => [c.cmd, c.args])), [
    ['set_pass_excluded', { id: 4, pass: 3, excluded: true }],
    ['set_outlier_pct', { id: 4, outlierPct: 25 }],
  ]);
  await page.close();
});

test('a set joins the comparison as one item of its pooled frames, can be the baseline, and goes with the set', async () => {
  const pass = (n) => ({ ...savedCapture(10 + n, 'Bench', OLD + n, 11), pass: n, excluded: n === 3, outlier: false });
  const set = {
    id: 4, name: '三遍', game_name: 'Bench', process_name: 'bench.exe', created_at_ms: OLD,
    plan: { passes: 3, pass_secs: 30, delay_secs: 5 }, outlier_pct: 3, capture_ids: [11, 12, 13], excluded: [false, false, true],
    passes: [pass(1), pass(2), pass(3)], kept: 2, across: [],
    pooled: { avg_fps: 80, fps_1_low: 15, fps_01_low: 15, min_fps: 15, max_fps: 90, total_frames: 1200, duration_secs: 15 },
    pooled_capture: savedCapture(0, 'Bench', OLD + 1, 11),
  };
  const page = await openPage({ captures: [savedCapture(1, 'Solo', OLD, 10)], sets: [set] });
  await showHistory(page, 1);
  await page.check('#capture-history input[data-id="1"]');
  await page.check('#capture-sets input[data-pick="set:4"]');
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (2/8)');
  await page.click('#capture-compare');
  await page.waitForSelector('#capture-comparison .chart >> nth=1');
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'get_set').map((c) => c.args)), [{ id: 4, pooled: true }]);

  const table = () =>
    page.$$eval('#capture-comparison .compare-table tr', (r) => r.map((e) => [...e.children].map((c) => c.textContent)));
  const avg = (ms) => ((600 * 1000) / (ms * 615)).toFixed(1);
  let rows = await table();
  assert.equal(rows[0][1].replace(/ · .*/, ''), 'A: Solo');
  assert.match(rows[0][2], /^B: 三遍 \(Bench\) · .* · 多遍测试 2\/3 遍$/);
  assert.deepEqual(rows[1], ['平均帧率', avg(10), avg(11), '-9.1%']);
  // The set as the baseline: the capture measured against its pooled frames.
  await page.selectOption('#capture-comparison .compare-base', '1');
  rows = await table();
  assert.deepEqual(rows[0].map((h) => h.replace(/ · .*/, '')), ['', 'B: 三遍 (Bench)', 'A: Solo', '差异 (A 对 B)']);
  assert.deepEqual(rows[1], ['平均帧率', avg(11), avg(10), '+10.0%']);
  assert.deepEqual(await page.$$eval('#capture-comparison .chart', (c) => c.map((e) => e.uplot.series.length)), [3, 3]);

  // The report of the comparison, the set first as chosen; and the set's own report from its view.
  await page.click('#capture-comparison >> text=导出报告');
  await page.waitForSelector('#capture-comparison .report-done');
  await page.click('#capture-sets .set-row >> text=查看');
  await page.click('#capture-set-view >> text=导出报告');
  await page.waitForSelector('#capture-set-view .report-done');
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'save_report').map((c) => c.args)), [
    { items: [{ set: 4 }, { id: 1 }] },
    { set: 4 },
  ]);
  assert.equal(await page.locator('#capture-set-view .report-done').innerText(), '报告已导出到: /home/ann/Downloads/lorvane-report-set4.html');

  // The set deleted elsewhere: its pick and the comparison go with it.
  await page.evaluate(() => {
    window.__backend.sets.splice(0, 1);
    window.__lorvaneEmit('history-changed', null);
  });
  await page.waitForFunction(() => !document.querySelector('#capture-comparison .compare-card'));
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (1/8)');
  await page.close();
});

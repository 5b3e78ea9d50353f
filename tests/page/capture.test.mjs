// The frame-rate capture section of the built page in headless Debian
// chromium, over a fake back end (fake_backend.mjs): the whole capture flow,
// the history, comparison, export, deletion, and error lines.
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
const hardware = {
  cpu: { name: 'CPU', cores: 8, threads: 16, arch: 'x86_64' },
  gpus: [],
  ram: { total_gb: 16, used_gb: 8 },
  os: 'OS',
  platform: 'linux',
};
const games = [{ process_name: 'cs2.exe', pid: 10, game_name: 'Counter-Strike 2', app_id: 730, source: 'steam' }];
const OLD = Date.UTC(2026, 11, 1, 20, 0, 0);
const OLDER = Date.UTC(2026, 10, 20, 20, 0, 0);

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

async function openPage(seed) {
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP);
  await page.addInitScript(installFakeBackend, { hardware, games, captures: [], ...seed });
  await page.goto(site.origin + '/');
  return page;
}

const calls = (page, cmd) =>
  page.evaluate((name) => window.__calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const historyNames = (page) => page.$$eval('#capture-history .history-row:not(.head) .game', (n) => n.map((e) => e.textContent));

// Blue (the first series' colour) pixels above `ms` on the frame-time chart:
// only a spike reaches there.
const pixelsAbove = (page, selector, ms) =>
  page.evaluate(
    ([sel, value]) => {
      const chart = document.querySelector(sel).uplot;
      const canvas = chart.ctx.canvas;
      const top = Math.floor(chart.valToPos(value, 'y', true));
      const { data } = chart.ctx.getImageData(0, 0, canvas.width, Math.max(top, 1));
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] < 100 && data[i + 1] > 100 && data[i + 2] > 200 && data[i + 3] > 0) count += 1;
      }
      return count;
    },
    [selector, ms],
  );

test('the section asks nothing until it is shown, then lists games and history', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'Old Game', OLD, 10)] });
  await page.waitForSelector('#hardware-info .card >> nth=3');
  assert.deepEqual(await page.evaluate(() => window.__calls.map((c) => c.cmd)), ['detect_hardware']);
  assert.equal(await page.locator('.section-heading').first().innerText(), '帧率采集');
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-history .history-row:not(.head)');
  assert.deepEqual(await historyNames(page), ['Old Game']);
  assert.deepEqual(
    await page.$$eval('#capture-game option', (o) => o.map((e) => [e.value, e.textContent])),
    [['', '选择运行中的游戏'], ['cs2.exe', 'Counter-Strike 2 (cs2.exe) · 就绪']],
  );
  // The game events make the list ask again what can be captured; an exited game leaves at once.
  await page.evaluate(() => {
    window.__backend.targets.push({ process_name: 'eldenring.exe', pid: 3, game_name: 'ELDEN RING', ready: true, missing: null });
    window.__lorvaneEmit('game-detected', { process_name: 'eldenring.exe', game_name: 'ELDEN RING', pid: 3 });
  });
  await page.waitForSelector('#capture-game option[value="eldenring.exe"]', { state: 'attached' });
  await page.evaluate(() => {
    window.__backend.targets = window.__backend.targets.filter((t) => t.process_name !== 'cs2.exe');
    window.__lorvaneEmit('game-exited', 'cs2.exe');
  });
  assert.deepEqual(await page.$$eval('#capture-game option', (o) => o.map((e) => e.value)), ['', 'eldenring.exe']);
  await page.close();
});

test('the list shows what can be captured with its state; one choice at a time, named by the start button', async () => {
  const target = (process_name, pid, missing = null, game_name = null) =>
    ({ process_name, pid, game_name, ready: missing == null, missing });
  const page = await openPage({
    targets: [
      target('vkcube', 20),
      target('glxgears', 30, 'MangoHud has no control socket'),
      target('hl2_linux', 40, "MangoHud's log folder /home/ann/logs does not exist", 'Half-Life 2'),
      target('cs2', 50, 'MangoHud is not loaded', 'Counter-Strike 2'),
      target('odd', 60, 'Something new'),
      // Two processes of one name: one entry, in the state of the ready one.
      target('vkcube', 21, 'MangoHud is not loaded'),
    ],
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="odd"]', { state: 'attached' });
  assert.deepEqual(await page.$$eval('#capture-game option', (o) => o.map((e) => e.textContent)), [
    '选择运行中的游戏',
    'vkcube · 就绪',
    'glxgears · MangoHud 未开启日志控制（没有控制套接字）',
    'Half-Life 2 (hl2_linux) · MangoHud 的日志文件夹 /home/ann/logs 不存在',
    'Counter-Strike 2 (cs2) · 未加载 MangoHud',
    'odd · 暂时无法采集',
  ]);
  const state = () => page.$$eval('#capture-target > *', (n) => n.map((e) => e.textContent));
  const choice = async () => ({
    list: await page.inputValue('#capture-game'),
    text: await page.inputValue('#capture-process'),
    start: await page.innerText('#capture-start'),
    state: await state(),
  });
  assert.deepEqual(await choice(), { list: '', text: '', start: '开始采集', state: [] });

  await page.selectOption('#capture-game', 'glxgears');
  assert.deepEqual(await choice(), {
    list: 'glxgears', text: '', start: '开始采集 glxgears',
    state: ['MangoHud 未开启日志控制（没有控制套接字）', 'MangoHud has no control socket'],
  });
  // Typing clears the list's choice; the button names the typed process.
  await page.fill('#capture-process', ' gears ');
  assert.deepEqual(await choice(), { list: '', text: ' gears ', start: '开始采集 gears', state: [] });
  // Choosing in the list clears the text.
  await page.selectOption('#capture-game', 'vkcube');
  assert.deepEqual(await choice(), { list: 'vkcube', text: '', start: '开始采集 vkcube', state: ['就绪：可以开始采集'] });
  await page.click('#capture-start');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'start_fps_monitor'));
  assert.deepEqual(await calls(page, 'start_fps_monitor'), [{ processName: 'vkcube' }]);
  await page.close();
});

test('while the section is on screen the list is asked again every few seconds, and not while it is off', async () => {
  const page = await openPage({});
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  await page.selectOption('#capture-game', 'cs2.exe');
  // A game that no event announced, and the chosen one losing its state.
  await page.evaluate(() => {
    window.__backend.targets = [
      { process_name: 'cs2.exe', pid: 10, game_name: 'Counter-Strike 2', ready: false, missing: 'MangoHud is not loaded' },
      { process_name: 'vkcube', pid: 20, game_name: null, ready: true, missing: null },
    ];
  });
  await page.waitForSelector('#capture-game option[value="vkcube"]', { state: 'attached' });
  assert.equal(await page.inputValue('#capture-game'), 'cs2.exe', 'the choice stays');
  assert.deepEqual(await page.$$eval('#capture-target > *', (n) => n.map((e) => e.textContent)),
    ['未加载 MangoHud', 'MangoHud is not loaded']);
  // Off screen: no more questions.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.waitForTimeout(500);
  const before = (await calls(page, 'list_capture_targets')).length;
  await page.waitForTimeout(4000);
  assert.equal((await calls(page, 'list_capture_targets')).length, before);
  await page.close();
});

test('a list that cannot be read says so once, not at every refresh', async () => {
  const page = await openPage({ targetsError: 'Command list_capture_targets not allowed by ACL' });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'list_capture_targets').length >= 3, null,
    { timeout: 20_000 });
  assert.deepEqual(await page.$$eval('#capture-errors .error', (n) => n.map((e) => e.innerText)),
    ['读取可采集的游戏失败: 此窗口无权执行命令 list_capture_targets。\nCommand list_capture_targets not allowed by ACL']);
  await page.close();
});

test('pick, start, progress, stop: the card, both charts with the spike, the new history entry first', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'Old Game', OLD, 10)], delay: 20 });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  await page.selectOption('#capture-game', 'cs2.exe');
  await page.click('#capture-start');
  await page.waitForFunction(() => /^采集中: [\d.]+ 秒 · \d+ 帧 · 最近 1 秒 144.2 FPS$/.test(
    document.querySelector('#capture-status').textContent));
  assert.deepEqual(await calls(page, 'start_fps_monitor'), [{ processName: 'cs2.exe' }]);
  assert.equal(await page.isDisabled('#capture-start'), true);
  assert.equal(await page.isDisabled('#capture-stop'), false);
  // The page stays usable while the capture runs.
  await page.click('text=检测硬件');

  await page.click('#capture-stop');
  await page.waitForSelector('#capture-result .chart >> nth=1');
  const figures = await page.$$eval('#capture-result .figure', (f) =>
    f.map((e) => [e.querySelector('.label').textContent, e.querySelector('.value').textContent]));
  assert.deepEqual(figures.map(([label]) => label), ['平均帧率', '1% Low', '0.1% Low', '最低帧率', '最高帧率', '帧数', '时长']);
  assert.deepEqual(figures[3], ['最低帧率', '4.0']);
  assert.deepEqual(figures[5], ['帧数', '3000']);
  assert.equal(await page.locator('#capture-result .result-title').innerText(), 'Counter-Strike 2');
  assert.equal(await page.locator('#capture-status').innerText(), '采集已结束');

  const charts = await page.$$eval('#capture-result .chart', (c) =>
    c.map((e) => ({ points: e.uplot.data[1].length, max: Math.max(...e.uplot.data[1].filter((v) => v != null)) })));
  assert.deepEqual(charts.map((c) => c.points), [3000, 3000]);
  assert.equal(charts[0].max, 250); // frame time
  assert.ok(Math.abs(charts[1].max - 1000 / 6.5) < 1e-9); // frame rate
  assert.ok((await pixelsAbove(page, '#capture-result .chart', 100)) > 0, 'the 250 ms spike is drawn');

  await page.waitForFunction(() => document.querySelectorAll('#capture-history .history-row:not(.head)').length === 2);
  assert.deepEqual(await historyNames(page), ['Counter-Strike 2', 'Old Game']);
  await page.close();
});

test('a typed process name wins over the picker; open, compare two, export, report, delete', async () => {
  const page = await openPage({
    captures: [savedCapture(1, 'Before', OLDER, 10), savedCapture(2, 'After', OLD, 8), savedCapture(3, 'Other', OLD - 1, 20)],
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-history .history-row:not(.head) >> nth=2');
  assert.deepEqual(await historyNames(page), ['After', 'Other', 'Before']);

  await page.fill('#capture-process', '  My Game.exe ');
  await page.click('#capture-start');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'start_fps_monitor'));
  assert.deepEqual(await calls(page, 'start_fps_monitor'), [{ processName: 'My Game.exe' }]);

  // Open: the card and charts of that capture.
  await page.click('#capture-history .history-row[data-id="1"] >> text=打开');
  await page.waitForFunction(() => document.querySelector('#capture-result .result-title')?.textContent === 'Before');
  assert.equal(await page.locator('#capture-result .chart').count(), 2);
  await page.click('#capture-result >> text=导出报告');
  await page.waitForSelector('#capture-result .report-done');
  assert.equal(await page.locator('#capture-result .report-done').innerText(), '报告已导出到: /home/ann/Downloads/lorvane-report-1.html');
  assert.deepEqual(await calls(page, 'save_report'), [{ ids: [1] }]);

  // Compare: two picked, figures with the difference in percent.
  assert.equal(await page.isDisabled('#capture-compare'), true);
  await page.check('#capture-history input[data-id="1"]');
  assert.equal(await page.isDisabled('#capture-compare'), true);
  await page.check('#capture-history input[data-id="2"]');
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (2/8)');
  await page.click('#capture-compare');
  await page.waitForSelector('#capture-comparison .chart >> nth=1');
  const rows = await page.$$eval('#capture-comparison .compare-table tr', (r) =>
    r.map((e) => [...e.children].map((c) => c.textContent)));
  // Each side names its game and its start time.
  assert.match(rows[0][1], /^A: Before · 2026-11-2\d \d\d:00:00$/);
  assert.match(rows[0][2], /^B: After · 2026-12-0\d \d\d:00:00$/);
  assert.equal(rows[0][3], '差异 (B 对 A)');
  assert.deepEqual(rows[1], ['平均帧率', '97.6', '122.0', '+25.0%']);
  assert.deepEqual(rows[5], ['最高帧率', '100.0', '125.0', '+25.0%']);
  assert.equal(await page.locator('#capture-comparison tr:nth-child(2) .diff').getAttribute('class'), 'diff better');
  const series = await page.$eval('#capture-comparison .chart', (e) => e.uplot.series.map((s) => s.label));
  assert.deepEqual(series, ['时间 (s)', rows[0][1], rows[0][2]]);
  // The comparison's report: A (picked first) is its baseline.
  await page.click('#capture-comparison >> text=导出报告');
  await page.waitForSelector('#capture-comparison .report-done');
  assert.equal(await page.locator('#capture-comparison .report-done').innerText(), '报告已导出到: /home/ann/Downloads/lorvane-report-1-2.html');
  assert.deepEqual(await calls(page, 'save_report'), [{ ids: [1] }, { ids: [1, 2] }]);

  // Export: the path written, as text, under the row exported.
  await page.click('#capture-history .history-row[data-id="2"] >> text=导出');
  await page.waitForSelector('.export-done');
  assert.equal(await page.locator('#capture-history .history-row[data-id="2"] + .export-done').innerText(), '已导出到: /home/ann/Downloads/lorvane-capture-2.csv');
  assert.deepEqual(await calls(page, 'export_capture'), [{ id: 2 }]);

  // Delete: the first click asks, the second deletes.
  const remove = page.locator('#capture-history .history-row[data-id="1"] .btn-danger');
  await remove.click();
  assert.equal(await remove.innerText(), '确认删除');
  assert.deepEqual(await calls(page, 'delete_capture'), []);
  await remove.click();
  await page.waitForFunction(() => !document.querySelector('#capture-history .history-row[data-id="1"]'));
  assert.deepEqual(await calls(page, 'delete_capture'), [{ id: 1 }]);
  assert.deepEqual(await historyNames(page), ['After', 'Other']);
  assert.equal(await page.locator('#capture-compare').innerText(), '对比所选 (1/8)');
  await page.close();
});

test('errors are text lines; a launch option can be copied; markup in names stays text', async () => {
  const markup = '<img src=x onerror="window.__xss=1"><b>bold</b>';
  const launch = 'MANGOHUD=1 MANGOHUD_CONFIG=log_interval=100 %command%';
  const page = await openPage({
    captures: [savedCapture(5, markup, OLD, 10)],
    startError: `cs2 runs without MangoHud <b>here</b>. Set its launch option to: ${launch}`,
    exportError: 'Cannot export to /home/ann/Downloads/x.csv: the disk is full',
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-history .history-row:not(.head)');
  assert.deepEqual(await historyNames(page), [markup]);

  await page.click('#capture-start');
  assert.equal(await page.locator('#capture-errors .error').innerText(), '请选择一个游戏或输入进程名');
  await page.selectOption('#capture-game', 'cs2.exe');
  await page.click('#capture-start');
  await page.waitForSelector('#capture-errors .launch-option');
  assert.match(await page.locator('#capture-errors .error').innerText(), /^开始采集失败: cs2 runs without MangoHud <b>here<\/b>\./);
  assert.equal(await page.inputValue('#capture-errors .launch-option'), launch);
  assert.equal(await page.isDisabled('#capture-start'), false);
  assert.equal(await page.isDisabled('#capture-stop'), true);

  await page.click('#capture-history .history-row[data-id="5"] >> text=打开');
  await page.waitForSelector('#capture-result .result-title');
  assert.equal(await page.locator('#capture-result .result-title').innerText(), markup);

  await page.click('#capture-history .history-row[data-id="5"] >> text=导出');
  await page.waitForSelector('#capture-history .row-error');
  assert.equal(await page.locator('#capture-history .history-row[data-id="5"] + .row-error .error-text').innerText(), '导出失败: 磁盘已满，无法写入。');
  assert.equal(await page.locator('#capture-history .row-error .error-original').innerText(), 'Cannot export to /home/ann/Downloads/x.csv: the disk is full');

  // A capture deleted elsewhere: the back end's text.
  await page.evaluate(() => window.__backend.captures.splice(0));
  await page.click('#capture-history .history-row[data-id="5"] >> text=打开');
  await page.waitForFunction(() => document.querySelector('#capture-errors').textContent.includes('No capture with id 5'));
  assert.equal(await page.locator('#capture-errors .error .error-text').last().innerText(), '打开采集失败: 找不到编号为 5 的采集（可能已被删除）。');
  assert.equal(await page.locator('#capture-errors .error .error-original').last().innerText(), 'No capture with id 5');
  // Its card is still on screen; its report says the same, on the card.
  await page.click('#capture-result >> text=导出报告');
  await page.waitForSelector('#capture-result .report-error');
  assert.equal(await page.locator('#capture-result .report-error .error-text').innerText(), '导出报告失败: 找不到编号为 5 的采集（可能已被删除）。');

  await page.click('#capture-stop', { force: true }).catch(() => {});
  assert.equal(await page.locator('img, #capture-section b').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.close();
});

// Quitting the game ends the capture in the back end: the page finds it
// ended while polling and shows it as after a stop, saying why it ended.
test('the game exits during the capture: the saved capture opens with the reason, in Chinese and English', async () => {
  const page = await openPage({ captures: [savedCapture(1, 'Old Game', OLD, 10)] });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  await page.selectOption('#capture-game', 'cs2.exe');
  await page.click('#capture-start');
  await page.waitForFunction(() => document.querySelector('#capture-status').textContent.startsWith('采集中: '));
  await page.evaluate(() => window.__backend.exitGame());

  await page.waitForSelector('#capture-result .chart >> nth=1');
  await page.waitForSelector('#capture-result .game-exited');
  assert.equal(await page.locator('#capture-result .game-exited .error-text').innerText(),
    '游戏已退出，采集已自动结束并保存：“cs2.exe”，共 3000 帧。');
  assert.equal(await page.locator('#capture-result .game-exited .error-original').innerText(),
    '"cs2.exe" exited during the capture, which ended there with 3000 frames');
  assert.equal(await page.locator('#capture-result .result-title').innerText(), 'Counter-Strike 2');
  assert.equal(await page.locator('#capture-status').innerText(), '采集已结束');
  assert.equal(await page.isDisabled('#capture-start'), false);
  assert.equal(await page.isDisabled('#capture-stop'), true);
  assert.equal(await page.locator('#capture-errors').innerText(), '');
  await page.waitForFunction(() => document.querySelectorAll('#capture-history .history-row:not(.head)').length === 2);
  assert.deepEqual(await historyNames(page), ['Counter-Strike 2', 'Old Game']);
  assert.deepEqual(await calls(page, 'stop_fps_monitor'), []);
  await page.close();
});

// A capture without frames is no result: the back end's reason, no card of
// zeros, nothing new in the history; frames known to be missing are said beside a result.
test('no frames: the reason instead of zero cards; warnings beside the result', async () => {
  const why = 'No frames were captured: MangoHud left no log (is it enabled for the game?)';
  const lost = 'PresentMon did not end in time and was stopped: frames it had not written are missing';
  const startAndStop = async (page) => {
    await page.locator('#capture-section').scrollIntoViewIfNeeded();
    await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
    await page.selectOption('#capture-game', 'cs2.exe');
    await page.click('#capture-start');
    await page.waitForFunction(() => !document.querySelector('#capture-stop').disabled);
    await page.click('#capture-stop');
    await page.waitForFunction(() => document.querySelector('#capture-status').textContent === '采集已结束');
  };

  const empty = await openPage({ captures: [savedCapture(1, 'Old Game', OLD, 10)], noFramesText: why, stopWarnings: [lost] });
  await startAndStop(empty);
  await empty.waitForFunction(() => document.querySelectorAll('#capture-result .notice').length === 2);
  assert.deepEqual(await empty.$$eval('#capture-result .notice', (n) => n.map((e) => e.textContent)), [why, `注意: ${lost}`]);
  assert.equal(await empty.locator('#capture-result .figure, #capture-result .result-card').count(), 0);
  assert.deepEqual(await historyNames(empty), ['Old Game']);
  await empty.close();

  // A known warning is said in Chinese with the back end's text beneath.
  const joints = 'MangoHud v0.6.8 writes its log only when logging stops, so the capture was logged in 3 pieces: ' +
    'about 5 frames (12 ms) between them were not logged. Games started with `lorvane-cli launch` lose about one a joint';
  const saved = await openPage({ stopWarnings: [lost, joints] });
  await startAndStop(saved);
  await saved.waitForSelector('#capture-result .chart >> nth=1');
  await saved.waitForFunction(() => document.querySelectorAll('#capture-result .notice').length === 2);
  assert.deepEqual(await saved.$$eval('#capture-result .notice', (n) => n.map((e) => e.innerText)), [
    `注意: ${lost}`,
    `注意: MangoHud v0.6.8 只在停止记录时写日志，所以这次采集分 3 段记录，段与段之间约 5 帧（12 毫秒）没有记下。\n${joints}`,
  ]);
  assert.equal(await saved.locator('#capture-result .result-card').count(), 1);
  await saved.close();
});

test('durations read as minutes and seconds from a minute on, in the history and the result card', async () => {
  const cases = [
    [45.2, '45.2 秒'],
    [59.96, '1 分 0 秒'],
    [601.1, '10 分 1 秒'],
    [3725.4, '1 小时 2 分 5 秒'],
    [Number.NaN, '—'],
  ];
  const page = await openPage({
    captures: cases.map(([secs], i) => savedCapture(i + 1, `Game ${i + 1}`, OLD - i * 60_000, 10, { duration_secs: secs })),
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector(`#capture-history .history-row:not(.head) >> nth=${cases.length - 1}`);
  assert.deepEqual(
    await page.$$eval('#capture-history .history-row:not(.head) .duration', (d) => d.map((e) => e.textContent)),
    cases.map(([, expected]) => expected),
  );
  await page.click('#capture-history .history-row[data-id="3"] >> text=打开');
  await page.waitForFunction(() => document.querySelector('#capture-result .result-title')?.textContent === 'Game 3');
  const figures = await page.$$eval('#capture-result .figure', (f) =>
    f.map((e) => [e.querySelector('.label').textContent, e.querySelector('.value').textContent]));
  assert.deepEqual(figures[6], ['时长', '10 分 1 秒']);
  await page.close();
});

test("the game picker's pop-up list is dark like the page, the box itself unchanged", async () => {
  const page = await openPage({});
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  const style = (selector) =>
    page.$eval(selector, (e) => {
      const s = getComputedStyle(e);
      return { scheme: s.colorScheme, background: s.backgroundColor, color: s.color };
    });
  assert.deepEqual(await style('#capture-game'), { scheme: 'dark', background: 'rgb(26, 34, 51)', color: 'rgb(226, 232, 240)' });
  for (const option of ['option[value=""]', 'option[value="cs2.exe"]']) {
    assert.deepEqual(await style(`#capture-game ${option}`), { scheme: 'dark', background: 'rgb(26, 34, 51)', color: 'rgb(226, 232, 240)' });
  }
  // Only the picker: the page keeps its scheme.
  assert.equal(await page.$eval('body', (e) => getComputedStyle(e).colorScheme), 'normal');
  await page.close();
});

test("sensors: their averages and peaks under the result, and the one the user picks drawn on the frame-time chart's clock", async () => {
  const temp = { key: 'gpu_temp', unit: '°C', average: 61.25, peak: 70, points: [[0, 60], [2.5, 70], [4, 62]] };
  const ram = { key: 'ram_used', unit: 'GiB', average: 7.3, peak: 7.5, points: [[0, 7.25], [3, 7.5]] };
  const page = await openPage({
    captures: [
      savedCapture(1, 'Sensed', OLD, 10, { sensors: [temp, ram] }),
      savedCapture(2, 'Also sensed', OLD - 1, 10, { sensors: [ram, temp] }),
      savedCapture(3, 'Plain', OLD - 2, 10),
    ],
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  const open = async (id, title) => {
    await page.click(`#capture-history .history-row[data-id="${id}"] >> text=打开`);
    await page.waitForFunction((t) => document.querySelector('#capture-result .result-title')?.textContent === t, title);
  };
  const frameTimeSeries = () =>
    page.$eval('#capture-result .frame-time-chart .chart', (c) => c.uplot.series.map((s) => s.label));
  await open(1, 'Sensed');
  assert.deepEqual(
    await page.$$eval('#capture-result .sensor-table tr', (rows) => rows.map((r) => r.innerText.split('\t'))),
    [['传感器', '平均', '峰值'], ['GPU 温度 (°C)', '61.3', '70.0'], ['内存占用 (GiB)', '7.30', '7.50']],
  );
  // None drawn until one is picked; picking redraws the frame-time chart alone.
  assert.equal((await frameTimeSeries()).length, 2);
  assert.equal(await page.locator('#capture-result .chart').count(), 2);
  await page.selectOption('#capture-result .sensor-select', 'gpu_temp');
  assert.deepEqual(await frameTimeSeries(), ['时间 (s)', 'Sensed', 'GPU 温度 (°C)']);
  // Its readings at their own times, on a scale of their own, the frame times unchanged.
  const drawn = await page.$eval('#capture-result .frame-time-chart .chart', (c) => {
    const [t, ms, sensor] = c.uplot.data;
    return {
      readings: t.flatMap((at, i) => (sensor[i] == null ? [] : [[at, sensor[i]]])),
      frames: ms.filter((v) => v != null).length,
      scale: c.uplot.series[2].scale,
    };
  });
  assert.deepEqual(drawn.readings, temp.points);
  assert.equal(drawn.frames, 600);
  assert.equal(drawn.scale, 'sensor');
  assert.equal(await page.locator('#capture-result .chart').count(), 2);

  // The choice holds for the next capture that has the sensor; a capture without sensors has no picker.
  await open(2, 'Also sensed');
  assert.equal(await page.inputValue('#capture-result .sensor-select'), 'gpu_temp');
  assert.equal((await frameTimeSeries()).at(-1), 'GPU 温度 (°C)');
  await open(3, 'Plain');
  assert.equal(await page.locator('#capture-result .sensor-select').count(), 0);
  assert.equal(await page.locator('#capture-result .sensor-table').count(), 0);
  await page.close();
});

test('a run plan from the window: each pass a capture of the chosen game, then one set, shown; stopping keeps the passes done', async () => {
  const page = await openPage({ captures: [] });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  await page.selectOption('#capture-game', 'cs2.exe');
  await page.fill('#run-passes', '2');
  await page.fill('#run-seconds', '0.4');
  await page.fill('#run-delay', '0.2');
  await page.click('#run-start');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === '已保存为多遍测试（2/2 遍）', null, { timeout: 20_000 });
  assert.deepEqual(
    await page.evaluate(() => window.__calls.map((c) => c.cmd).filter((c) => /^(start|stop)_fps|save_set/.test(c))),
    ['start_fps_monitor', 'stop_fps_monitor', 'start_fps_monitor', 'stop_fps_monitor', 'save_set'],
  );
  assert.deepEqual(await calls(page, 'save_set'), [{ processName: 'cs2.exe', passes: 2, passSecs: 0.4, delaySecs: 0.2, captureIds: [100, 101] }]);
  await page.waitForSelector('#capture-set-view .set-card');
  assert.equal(await page.locator('#capture-set-view .set-passes tr').count(), 3);

  // Stopped during its first pass: that pass is stopped and saved, the set holds it alone.
  await page.fill('#run-passes', '3');
  await page.fill('#run-seconds', '30');
  await page.fill('#run-delay', '0');
  await page.click('#run-start');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent.startsWith('第 1/3 遍'));
  await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'start_fps_monitor').length === 3);
  await page.click('#run-stop');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === '已保存为多遍测试（1/3 遍）');
  assert.deepEqual((await calls(page, 'save_set'))[1].captureIds, [102]);
  assert.equal(await page.isDisabled('#run-start'), false);
  assert.equal(await page.isDisabled('#run-stop'), true);

  // A plan that makes no sense starts nothing.
  await page.fill('#run-passes', '0');
  await page.click('#run-start');
  assert.equal(await page.locator('#run-status').innerText(), '遍数应为 1 到 100 的整数');
  assert.equal((await calls(page, 'start_fps_monitor')).length, 3);
  await page.close();
});

// The Windows window's capture hotkey: the key and whether it works, a new
// key set or refused; a capture the hotkey starts is followed like the page's
// own, and the one it stops opens as after a stop.
test('the capture hotkey: its key and state, setting another, and the captures it starts and stops', async () => {
  // A window without the hotkey (Linux): no row.
  const linux = await openPage({});
  await linux.locator('#capture-section').scrollIntoViewIfNeeded();
  await linux.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  assert.equal(await linux.isVisible('#capture-hotkey-row'), false);
  await linux.close();

  const page = await openPage({
    hotkey: { key: 'F11', registered: false, error: 'F11 is held by another program: choose another key' },
  });
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-hotkey-row', { state: 'visible' });
  assert.equal(await page.inputValue('#capture-hotkey'), 'F11');
  assert.equal(await page.locator('#capture-hotkey-status').innerText(),
    '采集快捷键 F11 不可用\n注意: F11 已被其他程序占用，请换一个快捷键。\nF11 is held by another program: choose another key');

  await page.fill('#capture-hotkey', 'Q');
  await page.click('#capture-hotkey-set');
  await page.waitForSelector('#capture-hotkey-status .notice >> text=设置快捷键失败');
  assert.match(await page.locator('#capture-hotkey-status').innerText(), /这个按键用于打字，请加上 Ctrl、Alt 或 Win。/);
  await page.fill('#capture-hotkey', 'Ctrl+Shift+F9');
  await page.click('#capture-hotkey-set');
  await page.waitForFunction(() => document.querySelector('#capture-hotkey-status').textContent ===
    '在游戏中按 Ctrl+Shift+F9 开始或停止采集检测到的游戏');
  assert.deepEqual(await calls(page, 'set_capture_hotkey'), [{ key: 'Q' }, { key: 'Ctrl+Shift+F9' }]);

  // A press with no game detected: the reason, nothing started.
  await page.evaluate(() => window.__lorvaneEmit('capture-hotkey',
    { action: 'start', ok: false, process_name: null, error: '没有检测到正在运行的游戏' }));
  await page.waitForSelector('#capture-errors >> text=快捷键开始采集失败: 没有检测到正在运行的游戏');
  assert.equal(await page.isDisabled('#capture-stop'), true);

  // The back end started a capture for the hotkey: the page follows it.
  await page.evaluate(() => {
    window.__backend.running = { processName: 'cs2.exe', at: performance.now() };
    window.__lorvaneEmit('capture-hotkey', { action: 'start', ok: true, process_name: 'cs2.exe', error: null });
  });
  await page.waitForFunction(() => /^采集中: [\d.]+ 秒 · \d+ 帧/.test(document.querySelector('#capture-status').textContent));
  assert.equal(await page.isDisabled('#capture-stop'), false);
  assert.equal(await page.locator('#capture-errors').innerText(), '');

  // The hotkey stopped it: the saved capture opens, the history gains it.
  await page.evaluate(() => {
    window.__backend.stopByHotkey();
    window.__lorvaneEmit('capture-hotkey', { action: 'stop', ok: true, process_name: 'cs2.exe', error: null });
  });
  await page.waitForSelector('#capture-result .chart >> nth=1');
  assert.equal(await page.locator('#capture-result .result-title').innerText(), 'Counter-Strike 2');
  assert.equal(await page.locator('#capture-status').innerText(), '采集已结束');
  assert.equal(await page.isDisabled('#capture-start'), false);
  await page.waitForFunction(() => document.querySelectorAll('#capture-history .history-row:not(.head)').length === 1);
  assert.deepEqual(await calls(page, 'start_fps_monitor'), []);
  assert.deepEqual(await calls(page, 'stop_fps_monitor'), []);
  await page.close();
});

// The automatic capture: a game the watcher announces is captured after the
// delay for the chosen duration, through the same start and stop as a
// capture by hand (saved, shown, in the history). A game that exits during
// the delay, the cancel button, or a capture the user starts drops it.
test('the automatic capture: after the delay for the duration; an exit, a cancel or a hand start drops it', async () => {
  const page = await openPage({});
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => !document.querySelector('#auto-capture-enabled').disabled);
  assert.equal(await page.isChecked('#auto-capture-enabled'), false);
  assert.equal(await page.inputValue('#auto-capture-delay'), '10');
  const starts = async () => (await calls(page, 'start_fps_monitor')).length;
  const detect = () => page.evaluate(() => {
    window.__lorvaneEmit('game-detected', { process_name: 'cs2.exe', game_name: 'Counter-Strike 2', pid: 10 });
    return performance.now();
  });
  const status = () => page.locator('#auto-capture-status').innerText();
  // Off: a detected game starts nothing.
  await detect();
  await page.waitForTimeout(300);
  assert.equal(await starts(), 0);

  // Each change is kept as made; bounds are said in Chinese and nothing is kept until the fields make sense.
  const change = async (selector, value) => {
    await page.fill(selector, value);
    await page.press(selector, 'Tab');
  };
  await change('#auto-capture-duration', '1.5');
  assert.equal(await status(), '时长应为 1 到 3600 的整数秒');
  await change('#auto-capture-delay', '601');
  assert.equal(await status(), '延迟应为 0 到 600 的整数秒');
  await change('#auto-capture-delay', '');
  assert.equal(await status(), '延迟应为 0 到 600 的整数秒');
  assert.deepEqual(await calls(page, 'set_auto_capture'), []);
  await change('#auto-capture-delay', '1');
  assert.equal(await status(), '时长应为 1 到 3600 的整数秒');
  await change('#auto-capture-duration', '1');
  await page.waitForFunction(() => document.querySelector('#auto-capture-status').textContent === '自动采集已关闭');
  await page.check('#auto-capture-enabled');
  await page.waitForFunction(() => document.querySelector('#auto-capture-status').textContent === '已开启：检测到游戏 1 秒后自动采集 1 秒');
  assert.deepEqual(await calls(page, 'set_auto_capture'), [
    { enabled: false, delaySecs: 1, durationSecs: 1 },
    { enabled: true, delaySecs: 1, durationSecs: 1 },
  ]);

  // Detected: said with a cancel button, started after the delay, stopped after the duration, shown as any capture.
  const detectedAt = await detect();
  assert.equal(await status(), '检测到 Counter-Strike 2，1 秒后自动采集 1 秒\n取消');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'stop_fps_monitor'), null, { timeout: 5000 });
  const [started, stopped] = await page.evaluate(() =>
    ['start_fps_monitor', 'stop_fps_monitor'].map((cmd) => window.__calls.find((c) => c.cmd === cmd)));
  assert.deepEqual(started.args, { processName: 'cs2.exe' });
  assert.ok(started.at - detectedAt >= 990, `started ${started.at - detectedAt} ms after the detection`);
  assert.ok(stopped.at - started.at >= 990, `stopped ${stopped.at - started.at} ms after the start`);
  await page.waitForSelector('#capture-result .chart >> nth=1');
  assert.equal(await page.locator('#capture-result .result-title').innerText(), 'Counter-Strike 2');
  await page.waitForFunction(() => document.querySelectorAll('#capture-history .history-row:not(.head)').length === 1);
  assert.equal(await status(), '已自动采集 Counter-Strike 2 1 秒');

  // The game exits during the delay; then a cancel: nothing starts either time.
  await page.evaluate(() => {
    window.__lorvaneEmit('game-detected', { process_name: 'cs2.exe', game_name: 'Counter-Strike 2', pid: 11 });
    window.__lorvaneEmit('game-exited', 'cs2.exe');
  });
  await page.waitForFunction(() => document.querySelector('#auto-capture-status').textContent === 'Counter-Strike 2 已退出，未自动采集');
  await detect();
  await page.click('#auto-capture-status button');
  assert.equal(await status(), '已取消这次自动采集');
  await page.waitForTimeout(1500);
  assert.equal(await starts(), 1);

  // A capture started by hand during the delay wins: the automatic one never starts and does not stop it.
  await page.waitForSelector('#capture-game option[value="cs2.exe"]', { state: 'attached' });
  await page.selectOption('#capture-game', 'cs2.exe');
  await detect();
  await page.click('#capture-start');
  await page.waitForFunction(() => !document.querySelector('#capture-stop').disabled);
  assert.equal(await status(), '已手动开始采集，自动采集已取消');
  // A game detected while a capture runs is not captured either.
  await detect();
  await page.waitForTimeout(2500);
  assert.equal(await starts(), 2);
  assert.equal((await calls(page, 'stop_fps_monitor')).length, 1);
  assert.equal(await page.isDisabled('#capture-stop'), false);
  await page.close();
});

// Files in and out of the history in the built page over the fake back end
// (headless chromium; the window's dialogs and drops are the real window's,
// tests/e2e): a file chosen in the import dialog or dropped on the window is
// imported and opened, a failed one says why in Chinese, a cancelled dialog
// does nothing; 另存为 writes where the dialog chose; the result card and its
// charts become one PNG that holds the charts' pixels.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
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

async function openPage(seed) {
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP);
  await page.addInitScript(installFakeBackend, { hardware, games: [], captures: [savedCapture(1, 'Solo', OLD, 10)], ...seed });
  await page.goto(site.origin + '/');
  await page.locator('#capture-section').scrollIntoViewIfNeeded();
  await page.waitForSelector('#capture-history .history-row:not(.head)');
  return page;
}

const calls = (page, ...names) =>
  page.evaluate((n) => window.__calls.filter((c) => n.includes(c.cmd)).map((c) => [c.cmd, c.args]), names);
const rowIds = (page) => page.$$eval('#capture-history .history-row:not(.head)', (r) => r.map((e) => Number(e.dataset.id)));

test('import: a file chosen in the dialog is added and opened; a cancelled dialog imports nothing; dropped files are imported in turn', async () => {
  const page = await openPage({ dialogAnswers: [null, '/data/夜之城 run.csv'] });
  await page.click('#capture-import');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:dialog|open'));
  await page.click('#capture-import');
  await page.waitForSelector('#capture-import-status .import-done');
  assert.equal(await page.locator('#capture-import-status').innerText(), '已导入: 夜之城 run.csv');
  assert.deepEqual(await calls(page, 'plugin:dialog|open', 'import_capture'), [
    ['plugin:dialog|open', { title: '导入采集文件', filters: [{ name: '采集文件 (CSV, JSON, TXT)', extensions: ['csv', 'json', 'txt', 'log'] }] }],
    ['plugin:dialog|open', { title: '导入采集文件', filters: [{ name: '采集文件 (CSV, JSON, TXT)', extensions: ['csv', 'json', 'txt', 'log'] }] }],
    ['import_capture', { path: '/data/夜之城 run.csv' }],
  ]);
  await page.waitForSelector('#capture-result .result-title >> text=夜之城 run');
  assert.deepEqual(await rowIds(page), [100, 1]);

  // The window passes dropped files' paths; one is no capture file.
  await page.evaluate(() => window.__lorvaneEmit('files-dropped', { paths: ['/d/bad.txt', '/d/second.csv', 7] }));
  await page.waitForSelector('#capture-import-status .import-done >> text=second.csv');
  const lines = await page.$$eval('#capture-import-status > *', (e) => e.map((x) => x.textContent));
  assert.equal(lines.length, 2);
  assert.match(lines[0], /^导入 bad\.txt 失败: /);
  assert.match(lines[0], /not a frame capture/);
  assert.equal(lines[1], '已导入: second.csv');
  await page.waitForSelector('#capture-result .result-title >> text=second');
  assert.deepEqual(await rowIds(page), [101, 100, 1]);
  await page.close();
});

test('另存为 asks where and writes there, replacing only what the dialog asked about; a cancel writes nothing', async () => {
  const page = await openPage({ dialogAnswers: [null, '/home/ann/runs/solo.capture.csv'] });
  const save = '#capture-history .history-row[data-id="1"] .save-file';
  await page.click(save);
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:dialog|save'));
  await page.click(save);
  await page.waitForSelector('#capture-history .export-done');
  assert.equal(await page.locator('#capture-history .export-done').innerText(), '已保存到: /home/ann/runs/solo.capture.csv');
  assert.deepEqual(await calls(page, 'plugin:dialog|save', 'save_capture_file'), [
    ['plugin:dialog|save', { title: '保存采集文件', file_name: 'lorvane-solo.exe-1.capture.csv', filters: [{ name: 'Lorvane 采集文件', extensions: ['csv'] }] }],
    ['plugin:dialog|save', { title: '保存采集文件', file_name: 'lorvane-solo.exe-1.capture.csv', filters: [{ name: 'Lorvane 采集文件', extensions: ['csv'] }] }],
    ['save_capture_file', { id: 1, path: '/home/ann/runs/solo.capture.csv', replace: true }],
  ]);
  await page.close();
});

test('保存为图片: the card and both charts as one PNG, the charts drawn in it', async () => {
  const page = await openPage({ dialogAnswers: ['/home/ann/solo.png'] });
  await page.click('#capture-history .history-row[data-id="1"] >> text=打开');
  await page.waitForSelector('#capture-result .charts .chart >> nth=1');
  await page.click('#capture-result >> text=保存为图片');
  await page.waitForSelector('#capture-result .picture-done');
  const [[, dialog], [, saved]] = await calls(page, 'plugin:dialog|save', 'save_picture');
  assert.match(dialog.file_name, /^lorvane-solo\.exe-2026-12-01-20-00-00\.png$/);
  assert.equal(saved.path, '/home/ann/solo.png');
  assert.equal(saved.replace, true);
  const png = Buffer.from(saved.png, 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  // The charts' height shows the charts are in it, not only the card's text.
  const charts = await page.$$eval('#capture-result .charts .uplot canvas', (c) => c.map((e) => e.clientHeight));
  assert.ok(charts.length >= 2, `${charts.length} charts`);
  assert.ok(width >= 900 && height > charts.reduce((a, b) => a + b, 0) + 200, `${width} x ${height}`);
  // The chart's line is in the picture: its stroke colour shows up among the pixels.
  const colours = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const pixels = g.getImageData(0, 0, image.width, image.height).data;
    const seen = new Set();
    for (let i = 0; i < pixels.length; i += 4 * 7) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    return seen.size;
  }, saved.png);
  assert.ok(colours > 50, `${colours} colours`);
  if (process.env.LORVANE_PICTURE_SCREENSHOT) {
    await mkdir(path.dirname(process.env.LORVANE_PICTURE_SCREENSHOT), { recursive: true });
    await writeFile(process.env.LORVANE_PICTURE_SCREENSHOT, png);
  }
  await page.close();
});

// The report to share, end to end: real captures in a history of the test's
// own, written by lorvane-cli (a capture's report, a set's and comparisons
// of captures and sets), then
// opened from its file in headless Debian chromium with every request beyond
// the file itself refused and counted. Nothing may be asked for, no script
// may exist in it, its charts must be drawn, and a screenshot of each is kept
// in the build tree (screenshots/) for a person to look at.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const { LORVANE_CLI: cli, LORVANE_REPORT_SEED: seed, LORVANE_FIXTURES_DIR: fixtures, LORVANE_SCREENSHOTS: shots } =
  process.env;
const HOSTILE = '<script>document.title="x"</script> & "B"';
const HOSTILE_SET = '<img src=x onerror="document.title=1"> 三遍';

let dir;
let env;
let browser;

function run(program, args) {
  const result = spawnSync(program, args, { env, encoding: 'utf8', timeout: 60_000 });
  return { code: result.status, out: result.stdout, err: result.stderr };
}

before(async () => {
  for (const name of ['LORVANE_CLI', 'LORVANE_REPORT_SEED', 'LORVANE_FIXTURES_DIR', 'LORVANE_SCREENSHOTS']) {
    assert.ok(process.env[name], `${name} is set`);
  }
  dir = await mkdtemp(path.join(tmpdir(), 'lorvane-report-'));
  mkdirSync(path.join(dir, 'home'));
  env = {
    PATH: process.env.PATH,
    HOME: path.join(dir, 'home'),
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    TZ: 'LRV-8',
  };
  // MangoHud names its logs after the program (the capture's process name).
  const capture = (name, as = name) => {
    copyFileSync(path.join(fixtures, 'capture', name), path.join(dir, as));
    return path.join(dir, as);
  };
  const seeded = run(seed, [
    capture('mangohud-0.6.8-vkcube.csv', 'vkcube_2026-12-17_20-00-00.csv'),
    capture('mangohud-0.6.8-glxgears.csv', 'glxgears_2026-12-17_20-01-00.csv'),
    `label=${HOSTILE}`,
    capture('cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv'),
    // A set of three passes, the third left out.
    capture('mangohud-0.6.8-vkcube.csv', 'vkcube_2026-12-17_20-03-00.csv'),
    capture('mangohud-0.6.8-vkcube-every-100ms.csv', 'vkcube_2026-12-17_20-04-00.csv'),
    capture('mangohud-0.6.8-glxgears.csv', 'glxgears_2026-12-17_20-05-00.csv'),
    `set=${HOSTILE_SET}|4,5,-6`,
  ]);
  assert.equal(seeded.code, 0, seeded.err);
  assert.equal(seeded.out, '1\n2\n3\n4\n5\n6\nset 1\n');
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 60_000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

test('lorvane-cli report writes a capture and a comparison, never over a file, and says what it cannot do', () => {
  const one = run(cli, ['report', '1']);
  assert.equal(one.code, 0, one.err);
  const written = one.out.trimEnd();
  assert.equal(path.dirname(written), path.join(dir, 'home', 'Downloads'));
  assert.match(path.basename(written), /^lorvane-report-vkcube-\d{8}-\d{6}-1\.html$/);
  // The same again takes a free name beside it.
  const again = run(cli, ['report', '1']);
  assert.equal(again.out.trimEnd(), written.replace(/\.html$/, ' (2).html'));

  const file = path.join(dir, 'compared.html');
  assert.deepEqual(run(cli, ['report', '1', '2', '3', file]), { code: 0, out: `${file}\n`, err: '' });
  const before = readFileSync(file, 'utf8');
  assert.deepEqual(run(cli, ['report', '2', file]), {
    code: 1,
    out: '',
    err: `Cannot export to ${file}: a file of that name exists\n`,
  });
  assert.equal(readFileSync(file, 'utf8'), before, 'the file named is left as it was');

  const window = run(cli, ['save_report', '{"ids":[3,1]}']);
  assert.equal(window.code, 0, window.err);
  assert.match(JSON.parse(window.out), /lorvane-report-.*-3-vs-1\.html$/);

  // A set alone, and a set beside captures, in either place.
  assert.match(run(cli, ['report', 'set:1']).out, /^.*\/lorvane-report-vkcube-\d{8}-\d{6}-set1\.html\n$/);
  assert.match(JSON.parse(run(cli, ['save_report', '{"set":1}']).out), /-set1 \(2\)\.html$/);
  assert.match(JSON.parse(run(cli, ['save_report', '{"items":[{"id":3},{"set":1},{"id":1}]}']).out), /-3-vs-set1-1\.html$/);
  assert.match(run(cli, ['report', '2', 'set:1']).out, /-2-vs-set1\.html\n$/);

  const items = 'invalid args `items` for command `save_report`: expected an array of 1 to 8 items, each {"id": capture id} or {"set": set id}\n';
  for (const [args, code, err] of [
    [['report', '7'], 1, 'No capture with id 7\n'],
    [['report', 'set:7'], 1, 'No set with id 7\n'],
    [['report', '1', '1'], 1, 'Capture 1 is named twice\n'],
    [['report', 'set:1', '4', 'set:1'], 1, 'Set 1 is named twice\n'],
    [['report', '1', '2', '3', '4', '5', '6', 'set:1', '7', '8'], 2, 'lorvane-cli: report takes 1 to 8 capture ids or sets (9 given)\n'],
    [['report'], 2, 'lorvane-cli: report takes 1 to 8 capture ids or sets (0 given)\n'],
    [['report', 'x.html'], 2, 'lorvane-cli: report needs capture ids or set:ID (whole numbers from 1), then a file name\n'],
    [['report', 'set:0', 'x.html'], 2, 'lorvane-cli: report needs capture ids or set:ID (whole numbers from 1), then a file name\n'],
    [['save_report', '{"ids":[]}'], 1, 'invalid args `ids` for command `save_report`: expected an array of 1 to 8 capture ids\n'],
    [['save_report', '{"set":"1"}'], 1, 'invalid args `set` for command `save_report`: expected a set id\n'],
    [['save_report', '{"items":[{"set":1,"id":2}]}'], 1, items],
    [['save_report', '{"items":[{"capture":2}]}'], 1, items],
    [['save_report', '{"items":[]}'], 1, items],
  ]) {
    assert.deepEqual(run(cli, args), { code, out: '', err }, args.join(' '));
  }
});

// Opens `file` with every other request refused; answers the requests seen and what the page shows.
async function open(file, shot) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  const url = pathToFileURL(file).href;
  const requests = [];
  page.on('request', (request) => {
    if (request.url() !== url) requests.push(request.url());
  });
  await page.route((u) => u.href !== url, (route) => route.abort());
  const refused = [];
  page.on('console', (message) => {
    if (/Content Security Policy|Refused/.test(message.text())) refused.push(message.text());
  });
  await page.goto(url);
  await page.waitForLoadState('load');
  const shown = await page.evaluate(() => ({
    title: document.title,
    h1: document.querySelector('h1')?.textContent,
    scripts: document.scripts.length,
    charts: [...document.querySelectorAll('svg.chart')].map((svg) => {
      const box = svg.getBoundingClientRect();
      const lines = [...svg.querySelectorAll('path.line, rect')].map((shape) => {
        const b = shape.getBBox();
        return b.width * b.height > 0 || (b.width > 0 && shape.tagName === 'path');
      });
      return { label: svg.getAttribute('aria-label'), width: box.width, height: box.height, lines };
    }),
    text: document.body.innerText,
  }));
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, shot), fullPage: true });
  await page.close();
  return { requests, refused, ...shown };
}

test('a report opens from its file alone: nothing asked for, no script, every chart drawn', async () => {
  const single = path.join(dir, 'single.html');
  assert.equal(run(cli, ['report', '1', single]).code, 0);
  const compared = path.join(dir, 'compared-all.html');
  assert.equal(run(cli, ['report', '3', '1', '2', compared]).code, 0);

  const one = await open(single, 'report.png');
  assert.deepEqual(one.requests, []);
  assert.deepEqual(one.refused, []);
  assert.equal(one.scripts, 0);
  assert.equal(one.h1, 'vkcube');
  assert.deepEqual(
    one.charts.map((c) => c.label),
    ['帧时间随时间变化的曲线图', '帧时间百分位曲线', '帧时间分布图'],
  );
  for (const chart of one.charts) {
    assert.ok(chart.width > 500 && chart.height > 100, `${chart.label}: ${chart.width} x ${chart.height}`);
    assert.ok(chart.lines.length > 0 && chart.lines.every(Boolean), `${chart.label} draws its lines`);
  }
  // The capture's sensors (MangoHud's log) and the machine it was saved on.
  assert.match(one.text, /CPU 占用 \(%\)/);
  assert.match(one.text, /处理器/);

  const many = await open(compared, 'report-comparison.png');
  assert.deepEqual(many.requests, []);
  assert.deepEqual(many.refused, []);
  assert.equal(many.scripts, 0);
  assert.equal(many.title, '3 次采集的对比 · 帧率对比报告');
  assert.equal(many.charts.length, 4);
  for (const chart of many.charts) {
    assert.ok(chart.width > 500 && chart.height > 100, `${chart.label}: ${chart.width} x ${chart.height}`);
    assert.ok(chart.lines.length >= 3 && chart.lines.every(Boolean), `${chart.label} draws each capture`);
  }
  // The label's markup is text on the page, not an element.
  assert.ok(many.text.includes(`C: ${HOSTILE} (glxgears)`), 'the label reads as typed');
});

test("a set's report and a comparison with a set open from their files alone, every chart drawn", async () => {
  const setFile = path.join(dir, 'set.html');
  assert.equal(run(cli, ['report', 'set:1', setFile]).code, 0);
  const mixedFile = path.join(dir, 'mixed.html');
  assert.equal(run(cli, ['report', 'set:1', '1', '3', mixedFile]).code, 0);

  const set = await open(setFile, 'report-set.png');
  assert.deepEqual(set.requests, []);
  assert.deepEqual(set.refused, []);
  assert.equal(set.scripts, 0);
  assert.equal(set.h1, `${HOSTILE_SET} (vkcube)`, 'the name reads as typed');
  assert.deepEqual(
    set.charts.map((c) => c.label),
    ['每一遍的平均帧率、1% Low 与 0.1% Low 的柱状图', '帧时间百分位曲线', '帧时间分布图'],
  );
  for (const chart of set.charts) {
    assert.ok(chart.width > 500 && chart.height > 100, `${chart.label}: ${chart.width} x ${chart.height}`);
    assert.ok(chart.lines.length > 0 && chart.lines.every(Boolean), `${chart.label} draws its lines`);
  }
  assert.equal(set.charts[0].lines.length, 9, 'three bars a pass');
  assert.match(set.text, /计入\s+3 遍中的 2 遍/);
  assert.match(set.text, /未计入/);

  const mixed = await open(mixedFile, 'report-set-comparison.png');
  assert.deepEqual(mixed.requests, []);
  assert.deepEqual(mixed.refused, []);
  assert.equal(mixed.title, '3 项的对比 · 帧率对比报告');
  assert.equal(mixed.charts.length, 4);
  for (const chart of mixed.charts) {
    assert.ok(chart.lines.length >= 3 && chart.lines.every(Boolean), `${chart.label} draws each item`);
  }
  assert.ok(mixed.text.includes(`A: ${HOSTILE_SET} (vkcube)（2 遍合并）`), 'the set is the baseline, named as a set');
  assert.match(mixed.text, /多遍测试，3 遍中计入 2 遍/);
});

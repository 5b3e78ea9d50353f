// The built page in headless Debian chromium. The bridge is stubbed where the
// program's web view provides it: window.webkit.messageHandlers.lorvane.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const dist = process.env.LORVANE_PAGE_DIST;
const linkOpener = process.env.LORVANE_LINK_OPENER_JS;
const STEP = 10_000;

const hardware = {
  cpu: { name: 'AMD Ryzen 7 5800X 8-Core Processor', cores: 8, threads: 16, arch: 'x86_64', frequency: 3800 },
  gpus: [
    { name: 'NVIDIA GeForce RTX 3070', vram_gb: 8, resolution: '2560x1440' },
    { name: 'Microsoft Basic Render Driver', vram_gb: 0, resolution: 'Unknown' },
  ],
  ram: { total_gb: 31.9, used_gb: 15.9, usage_percent: 49.8 },
  os: 'Windows 10 (19045) (x86_64)',
  platform: 'windows',
};

// Runs in the page before its scripts: answers from `answers` (by command name)
// as the program's bridge would, records every call with its time.
function installBridgeStub(answers) {
  window.__calls = [];
  const reply = (message) => {
    window.__calls.push({ ...message, at: performance.now() });
    const answer = answers[message.cmd] ?? { ok: false, error: `Command ${message.cmd} not found` };
    return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(answer)), answer.delay ?? 0));
  };
  window.webkit = { messageHandlers: { lorvane: { postMessage: reply } } };
}

let browser;
let site;
let profile;

before(async () => {
  assert.ok(dist, 'LORVANE_PAGE_DIST names the built page');
  profile = await mkdtemp(path.join(tmpdir(), 'lorvane-chromium-'));
  site = await serve(dist, { '/links.html': await linkFixture() });
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 60_000,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  // Nothing leaves the machine, whatever a link asks for.
  await browser.route((url) => url.origin !== site.origin, (route) => route.abort());
});

after(async () => {
  await browser?.close();
  site?.server.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

async function openPage(answers, pagePath = '/') {
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP);
  await page.addInitScript(installBridgeStub, answers);
  await page.goto(site.origin + pagePath);
  return page;
}

const text = (page, selector) => page.locator(selector).innerText();
const rows = (page, container) =>
  page.$$eval(`#${container} .card`, (cards) =>
    cards.map((card) =>
      [...card.querySelectorAll('.info-row')].map((row) => [
        row.querySelector('.label').textContent,
        row.querySelector('.value').textContent,
      ]),
    ),
  );

describe('hardware section', () => {
  test('shows the four cards half a second after loading, without a click', async () => {
    const page = await openPage({ detect_hardware: { ok: true, value: hardware, delay: 300 } });
    assert.equal(await text(page, '#hardware-info'), '点击上方按钮开始检测');
    await page.waitForFunction(() => document.querySelector('#hardware-info').textContent === '检测中...');
    await page.waitForSelector('#hardware-info .card >> nth=3');
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls.map(({ cmd, args }) => ({ cmd, args })), [{ cmd: 'detect_hardware', args: {} }]);
    assert.ok(calls[0].at >= 500, `first call after ${calls[0].at} ms`);
    assert.deepEqual(await rows(page, 'hardware-info'), [
      [['平台', 'WINDOWS'], ['操作系统', 'Windows 10 (19045) (x86_64)']],
      [['CPU', 'AMD Ryzen 7 5800X 8-Core Processor'], ['核心/线程', '8C / 16T'], ['架构', 'x86_64']],
      [
        ['GPU', 'NVIDIA GeForce RTX 3070'], ['显存', '8 GB'], ['分辨率', '2560x1440'],
        ['GPU', 'Microsoft Basic Render Driver'], ['显存', 'N/A'], ['分辨率', 'Unknown'],
      ],
      [['内存', '31.9 GB'], ['已用', '15.9 GB']],
    ]);
    // The container keeps its class in every state.
    assert.equal(await page.getAttribute('#hardware-info', 'class'), 'loading');
    await page.close();
  });

  test('no adapters leave the third card present, saying so; the button detects again', async () => {
    const page = await openPage({ detect_hardware: { ok: true, value: { ...hardware, gpus: [] } } });
    await page.waitForSelector('#hardware-info .card >> nth=3');
    assert.deepEqual((await rows(page, 'hardware-info'))[2], []);
    assert.equal(await text(page, '#hardware-info .card >> nth=2'), '未检测到显卡');
    assert.equal(await page.getAttribute('#hardware-info .card >> nth=2', 'class'), 'card');
    await page.click('text=检测硬件');
    await page.waitForFunction(() => window.__calls.length === 2);
    // The second answer is drawn a moment after the call: wait for its cards.
    await page.waitForSelector('#hardware-info .card >> nth=3');
    assert.equal(await page.locator('#hardware-info .card').count(), 4);
    await page.close();
  });

  for (const [what, value, expected] of [
    ['gpus is not an array', { ...hardware, gpus: 'none' }, /^检测失败: TypeError/],
    ['gpus is an object', { ...hardware, gpus: {} }, /^检测失败: TypeError/],
    ['platform is not a text', { ...hardware, platform: 7 }, /^检测失败: TypeError/],
  ]) {
    test(`a malformed result (${what}) shows the error line`, async () => {
      const page = await openPage({ detect_hardware: { ok: true, value } });
      await page.waitForSelector('#hardware-info .error');
      assert.match(await text(page, '#hardware-info .error'), expected);
      assert.equal(await page.locator('#hardware-info .card').count(), 0);
      await page.close();
    });
  }
});

describe('games section', () => {
  test('lists games on demand, with process_name when game_name is null, empty or missing', async () => {
    const games = [
      { process_name: 'cs2.exe', pid: 5120, game_name: 'Counter-Strike 2', app_id: 730, source: 'steam' },
      { process_name: 'a.exe', pid: 1, game_name: null, app_id: null, source: 'steam' },
      { process_name: 'b.exe', pid: 2, game_name: '', app_id: null, source: 'unknown' },
      { process_name: 'c.exe', pid: 3, source: 'epic' },
    ];
    const page = await openPage({ scan_running_games: { ok: true, value: games, delay: 200 } });
    assert.equal(await text(page, '#games-info'), '点击上方按钮扫描运行中的游戏');
    await page.click('text=扫描游戏');
    await page.waitForFunction(() => document.querySelector('#games-info').textContent === '扫描中...');
    await page.waitForSelector('#games-info .card >> nth=3');
    assert.deepEqual(await rows(page, 'games-info'), [
      [['游戏名称', 'Counter-Strike 2'], ['进程名', 'cs2.exe'], ['PID', '5120'], ['来源', 'steam']],
      [['游戏名称', 'a.exe'], ['进程名', 'a.exe'], ['PID', '1'], ['来源', 'steam']],
      [['游戏名称', 'b.exe'], ['进程名', 'b.exe'], ['PID', '2'], ['来源', 'unknown']],
      [['游戏名称', 'c.exe'], ['进程名', 'c.exe'], ['PID', '3'], ['来源', 'epic']],
    ]);
    await page.close();
  });

  test('no games show the single centred card', async () => {
    const page = await openPage({ scan_running_games: { ok: true, value: [] } });
    await page.click('text=扫描游戏');
    await page.waitForSelector('#games-info .card');
    const cards = await page.$$eval('#games-info > *', (nodes) =>
      nodes.map((n) => ({ cls: n.className, text: n.textContent, ...getComputedStyle(n) })),
    );
    assert.equal(cards.length, 1);
    assert.equal(cards[0].cls, 'card');
    assert.equal(cards[0].text, '未检测到运行中的游戏');
    assert.equal(cards[0].textAlign, 'center');
    assert.equal(cards[0].color, 'rgb(100, 116, 139)');
    await page.close();
  });
});

test('names with markup are shown literally', async () => {
  const name = '<b>&amp;</b><img src=x onerror="window.__xss=1">';
  const page = await openPage({
    detect_hardware: {
      ok: true,
      value: { ...hardware, cpu: { ...hardware.cpu, name }, gpus: [{ ...hardware.gpus[0], name }], os: name },
    },
    scan_running_games: { ok: true, value: [{ process_name: name, pid: 9, game_name: name, source: name }] },
  });
  await page.click('text=扫描游戏');
  await page.waitForSelector('#hardware-info .card >> nth=3');
  await page.waitForSelector('#games-info .card');
  const cpu = (await rows(page, 'hardware-info'))[1][0];
  assert.deepEqual(cpu, ['CPU', name]);
  assert.deepEqual((await rows(page, 'games-info'))[0][0], ['游戏名称', name]);
  assert.equal(await page.locator('#hardware-info b, #games-info b, img').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.close();
});

test('rejections show both error lines, each in its own section', async () => {
  const page = await openPage({
    detect_hardware: { ok: false, error: 'Command detect_hardware not found' },
    scan_running_games: { ok: false, error: '<i>scan</i> failed' },
  });
  await page.waitForSelector('#hardware-info .error');
  assert.equal(await text(page, '#hardware-info .error'), '检测失败: Command detect_hardware not found');
  assert.equal(await text(page, '#games-info'), '点击上方按钮扫描运行中的游戏');
  await page.click('text=扫描游戏');
  await page.waitForSelector('#games-info .error');
  assert.equal(await text(page, '#games-info .error'), '扫描失败: <i>scan</i> failed');
  assert.equal(await text(page, '#hardware-info .error'), '检测失败: Command detect_hardware not found');
  await page.close();
});

test('the static parts: title, language, a neutral badge and no platform note before detection', async () => {
  // The answer comes long after the checks: they see the page as it is before it.
  const page = await openPage({
    detect_hardware: { ok: true, value: { ...hardware, platform: 'linux' }, delay: 60_000 },
  });
  assert.equal(await page.title(), 'Lorvane');
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
  assert.equal(await text(page, 'h1'), 'Lorvane');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'detect_hardware'));
  const badge = page.locator('.subtitle .platform-badge');
  assert.equal(await badge.innerText(), '…');
  assert.equal(await badge.getAttribute('class'), 'platform-badge');
  assert.equal(await text(page, '#fps-note'), '正在识别平台...');
  assert.doesNotMatch(await text(page, 'body'), /macOS|MTL_HUD|Windows|PresentMon|MangoHud/);
  assert.deepEqual(await page.$$eval('.section-title', (t) => t.map((n) => n.textContent)), [
    '硬件信息', '运行中的游戏', 'FPS 监测',
  ]);
  await page.close();
});

describe('the badge and the FPS note follow the detected platform', () => {
  const sky = 'rgb(14, 165, 233)';
  for (const [platform, name, colour, note, codes, absent] of [
    [
      'linux', 'Linux', sky,
      [/^Linux FPS 监测说明：\nLinux 上由 MangoHud 采集帧率/, /在终端运行一次下面的命令/, /属性 → 启动选项/],
      ['lorvane-cli launch -- 游戏命令'],
      /macOS|MTL_HUD|PresentMon/,
    ],
    [
      'windows', 'Windows', sky,
      [/^Windows FPS 监测说明：\nWindows 上由 PresentMon 采集帧率。请把 PresentMon.exe 放在程序旁的 bin 文件夹中/,
        /以当前用户身份运行/],
      ['bin\\PresentMon.exe'],
      /macOS|MTL_HUD|MangoHud|lorvane-cli/,
    ],
    [
      'macos', 'macOS', 'rgb(99, 102, 241)',
      [/^macOS FPS 监测说明：\nmacOS 不支持 PresentMon，无法自动采集 FPS 数据。/,
        /您可以使用系统内置的 Metal Performance HUD 在游戏中显示帧率。/],
      ['MTL_HUD_ENABLED=1 open /Applications/游戏名.app'],
      /Linux|MangoHud|lorvane-cli|bin\\/,
    ],
  ]) {
    test(platform, async () => {
      const page = await openPage({ detect_hardware: { ok: true, value: { ...hardware, platform } } });
      await page.waitForSelector('#hardware-info .card');
      const badge = page.locator('.subtitle .platform-badge');
      assert.equal(await badge.innerText(), name);
      assert.equal(await badge.evaluate((b) => getComputedStyle(b).backgroundColor), colour);
      assert.equal(await badge.evaluate((b) => b.classList.contains('mac-only')), platform === 'macos');
      const shown = await text(page, '#fps-note');
      for (const line of note) assert.match(shown, line);
      assert.doesNotMatch(shown, absent);
      assert.doesNotMatch(shown, /正在识别平台/);
      assert.deepEqual(await page.locator('#fps-note code:visible').allInnerTexts(), codes);
      assert.equal(await page.locator('#fps-note .launch-row:visible').count(), platform === 'linux' ? 1 : 0);
      await page.close();
    });
  }

  for (const [what, answer, badgeText, line] of [
    ['an unknown platform is named as it came', { ok: true, value: { ...hardware, platform: '<i>bsd</i>' } },
      '<i>bsd</i>', '此平台（<i>bsd</i>）没有 FPS 监测说明。'],
    ['a failed detection says the platform is unknown', { ok: false, error: 'no WMI' },
      '未知平台', '无法识别平台（硬件检测失败），点击“检测硬件”重试。'],
  ]) {
    test(what, async () => {
      const page = await openPage({ detect_hardware: answer });
      await page.waitForSelector('#hardware-info :is(.card, .error)');
      assert.equal(await text(page, '.subtitle .platform-badge'), badgeText);
      assert.equal(await text(page, '#fps-note'), line);
      assert.equal(await page.locator('#fps-note i').count(), 0);
      await page.close();
    });
  }

  test('on Linux, 复制 copies the command that prints the Steam launch option', async () => {
    const page = await openPage({ detect_hardware: { ok: true, value: { ...hardware, platform: 'linux' } } });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.waitForSelector('#fps-note .launch-row', { state: 'visible' });
    const field = page.locator('#fps-note .launch-option');
    assert.equal(await field.inputValue(), 'lorvane-cli launch-option');
    assert.equal(await field.getAttribute('readonly'), '');
    await page.evaluate(() => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: { writeText: async (t) => window.__copied.push(t) },
      });
    });
    await page.click('#fps-note button:text("复制")');
    assert.deepEqual(await page.evaluate(() => window.__copied), ['lorvane-cli launch-option']);
    // Without a clipboard the text is left selected, to copy by hand.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
      document.activeElement.blur();
    });
    await page.click('#fps-note button:text("复制")');
    const selected = await field.evaluate((f) => [
      document.activeElement === f,
      f.value.slice(f.selectionStart, f.selectionEnd),
    ]);
    assert.deepEqual(selected, [true, 'lorvane-cli launch-option']);
    assert.deepEqual(errors, []);
    const inline = await page.evaluate(() =>
      [...document.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')));
    assert.deepEqual(inline, [], 'no inline handlers: the content policy would refuse them');
    await page.close();
  });
});

test('under WebView2 the link opener leaves the click to the engine, whose new-window request the program checks', async () => {
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP);
  await page.addInitScript(() => {
    window.__posted = [];
    window.chrome = { webview: { postMessage: (m) => window.__posted.push(m), addEventListener: () => {} } };
  });
  await page.goto(`${site.origin}/links.html`);
  await page.click('#inner');
  // Not prevented: the engine goes on to its own new-window request (NewWindowRequested under WebView2).
  assert.deepEqual(await page.evaluate(() => [window.__prevented, window.__posted]), [[false], []]);
  await page.close();
});

test('the bridge client delivers events to listeners and rejects with plain strings', async () => {
  const page = await openPage({ get_known_games: { ok: false, error: 'plain text' } });
  const seen = await page.evaluate(async () => {
    const { invoke, listen } = await import(document.querySelector('script[type="module"]').src);
    const events = [];
    const stop = listen('game-exited', (e) => events.push(e));
    window.__lorvaneEmit('game-exited', 'cs2.exe');
    window.__lorvaneEmit('game-detected', { process_name: 'x' });
    stop();
    window.__lorvaneEmit('game-exited', 'later.exe');
    const rejection = await invoke('get_known_games').catch((e) => e);
    return { events, rejection, type: typeof rejection };
  });
  assert.deepEqual(seen, {
    events: [{ event: 'game-exited', payload: 'cs2.exe' }],
    rejection: 'plain text',
    type: 'string',
  });
  await page.close();
});

async function linkFixture() {
  return `<!DOCTYPE html><html><head><script>${await readFile(linkOpener, 'utf8')}</script></head><body>
    <a id="web" target="_blank" href="https://example.com/x"><span id="inner">web</span></a>
    <a id="mail" target="_blank" href="mailto:team@example.com">mail</a>
    <a id="same" href="https://example.com/y">same window</a>
    <a id="file" target="_blank" href="file:///etc/passwd">file</a>
    <script>
      window.__prevented = [];
      document.addEventListener('click', (e) => { window.__prevented.push(e.defaultPrevented); e.preventDefault(); });
    </script></body></html>`;
}

test('the link opener hands target=_blank web and mail links to open', async () => {
  assert.ok(linkOpener, 'LORVANE_LINK_OPENER_JS names the link opener script');
  const page = await openPage({ 'plugin:shell|open': { ok: true, value: null } }, '/links.html');
  const windows = browser.pages().length;
  for (const id of ['#inner', '#mail', '#same', '#file']) {
    await page.click(id);
  }
  const calls = await page.evaluate(() => window.__calls.map(({ cmd, args }) => ({ cmd, args })));
  assert.deepEqual(calls, [
    { cmd: 'plugin:shell|open', args: { url: 'https://example.com/x' } },
    { cmd: 'plugin:shell|open', args: { url: 'mailto:team@example.com' } },
  ]);
  assert.deepEqual(await page.evaluate(() => window.__prevented), [true, true, false, false]);
  assert.equal(browser.pages().length, windows, 'no window was opened');
  assert.equal(page.url(), `${site.origin}/links.html`);
  await page.close();
});

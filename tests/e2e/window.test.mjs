// The real program in a window under Xvfb, driven through WebKitWebDriver
// (plain WebDriver over HTTP). Needs a test-hooks build of `lorvane`.
// Every step has a time limit; Xvfb, the driver and the program always end.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdtemp, mkdir, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

const bin = process.env.LORVANE_BIN_DIR;
// The window's policy cases, the same table the WebView2 test under Wine plays.
const policyCases = JSON.parse(await readFile(new URL('./window_policy_cases.json', import.meta.url), 'utf8'));
const screenshot = process.env.LORVANE_E2E_SCREENSHOT;
const STEP = 15_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let xvfb;
let driver;
let session;
let work;
let program;
let driverLog = '';
const children = [];

async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), STEP);
    child.stdio[3].once('data', (data) => {
      clearTimeout(timer);
      resolve(`:${data.toString().trim()}`);
    });
    child.once('exit', () => reject(new Error('Xvfb ended')));
  });
  return { child, display };
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function wd(method, route, body, timeout = STEP) {
  const response = await fetch(`${driver.url}${route}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const { value } = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${route}: ${value?.error}: ${value?.message}`);
    error.webdriver = value?.error;
    throw error;
  }
  return value;
}

const run = (script, ...args) => wd('POST', `/session/${session}/execute/sync`, { script, args });
const runAsync = (script, ...args) => wd('POST', `/session/${session}/execute/async`, { script, args });

async function until(what, probe, timeout = STEP) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function cli(...args) {
  const { stdout } = await promisify(execFile)(path.join(bin, 'lorvane-cli'), args, { timeout: STEP });
  return JSON.parse(stdout);
}

const cardRows = (container) =>
  run(
    `return [...document.querySelectorAll('#${container} .card')].map((card) =>
       [...card.querySelectorAll('.info-row')].map((row) => [row.children[0].textContent, row.children[1].textContent]));`,
  );

// Processes whose executable is `program` (from /proc).
async function processesOf(program) {
  const found = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const exe = await readlink(`/proc/${name}/exe`).catch(() => '');
    if (exe === program) found.push(Number(name));
  }
  return found;
}

// A copy of the program with the PresentMon double beside it (in bin/), and a
// desktop whose default web and mail handler only writes down what it was given.
async function prepareWork() {
  const app = path.join(work, 'app');
  await mkdir(path.join(app, 'bin'), { recursive: true });
  await copyFile(path.join(bin, 'lorvane'), path.join(app, 'lorvane'));
  await copyFile(path.join(bin, 'presentmon_double'), path.join(app, 'bin', 'PresentMon.exe'));
  await mkdir(path.join(work, 'data', 'applications'), { recursive: true });
  await mkdir(path.join(work, 'config'), { recursive: true });
  await writeFile(
    path.join(work, 'data', 'applications', 'lorvane-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=/bin/sh -c 'echo "$1" >> ${work}/opened' sh %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  await writeFile(
    path.join(work, 'config', 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=lorvane-e2e-browser.desktop\n`).join(''),
  );
  return app;
}

before(async () => {
  assert.ok(bin, 'LORVANE_BIN_DIR names the build folder of lorvane');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-'));
  const app = await prepareWork();
  program = path.join(app, 'lorvane');
  xvfb = await startXvfb();
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: {
      ...process.env,
      DISPLAY: xvfb.display,
      LORVANE_LOG: 'lorvane_desktop=debug',
      LORVANE_FRAME_SOURCE: 'presentmon', // the double beside the copy stands in for PresentMon
      NO_AT_BRIDGE: '1',
      XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CONFIG_HOME: path.join(work, 'config'),
    },
    cwd: app,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true, // its own process group, so the program it starts ends with it
  });
  child.stdout.on('data', (d) => (driverLog += d));
  child.stderr.on('data', (d) => (driverLog += d));
  driver = { child, url: `http://127.0.0.1:${port}` };
  await until('the driver', () => wd('GET', '/status').then((s) => s.ready, () => false));
  const created = await wd(
    'POST',
    '/session',
    { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: [] } } } },
    60_000,
  );
  session = created.sessionId;
  await wd('POST', `/session/${session}/timeouts`, { pageLoad: 5_000, script: STEP });
});

after(async () => {
  if (session) await wd('DELETE', `/session/${session}`, undefined, 5_000).catch(() => {});
  for (const child of children) child.kill('SIGKILL');
  if (driver) {
    for (const signal of ['SIGTERM', 'SIGKILL']) {
      try {
        process.kill(-driver.child.pid, signal);
      } catch {}
      await sleep(300);
    }
  }
  xvfb?.child.kill('SIGKILL');
  if (work) await rm(work, { recursive: true, force: true });
});

test('opens on the built-in index at 1100 x 720', async () => {
  assert.equal(await wd('GET', `/session/${session}/url`), 'lorvane://localhost/');
  assert.deepEqual(await run('return [document.title, innerWidth, innerHeight]'), ['Lorvane', 1100, 720]);
});

test('shows this machine\'s processor in the hardware cards, detected without a click', async () => {
  const cpu = await cli('get_cpu_info');
  await until('four hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  const [platform, cpuCard] = await cardRows('hardware-info');
  assert.deepEqual(platform[0], ['平台', 'LINUX']);
  assert.deepEqual(cpuCard[0], ['CPU', cpu.name]);
  assert.deepEqual(cpuCard[1], ['核心/线程', `${cpu.cores}C / ${cpu.threads}T`]);
  assert.match(driverLog, /bridge call detect_hardware settled: resolved/);
  assert.equal(driverLog.match(/Lorvane Desktop started \(Linux\)/g)?.length, 1);
  if (screenshot) {
    await writeFile(screenshot, Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
  }
});

test('a game that starts is announced as an event and found by the scan button', async () => {
  // A unique executable inside a Steam library: recognised by its path.
  const folder = path.join(work, 'steamapps', 'common', 'LorvaneE2E');
  await mkdir(folder, { recursive: true });
  const name = `lorvane-e2e-${process.pid}.bin`;
  await copyFile('/bin/sleep', path.join(folder, name));
  await run(`import(document.querySelector('script[type="module"]').src).then(({ listen }) => {
      window.__events = [];
      listen('game-detected', (e) => window.__events.push(e));
      listen('game-exited', (e) => window.__events.push(e));
    });`);
  await until('the listeners', () => run('return Array.isArray(window.__events)'));
  const game = spawn(path.join(folder, name), ['120'], { stdio: 'ignore' });
  children.push(game);
  const detected = await until('game-detected', () =>
    run('return window.__events.find((e) => e.event === "game-detected" && e.payload.process_name === arguments[0])', name),
  20_000);
  assert.deepEqual(detected.payload, { process_name: name, pid: game.pid, game_name: 'lorvanee2e', app_id: null, source: 'steam' });

  const [button] = Object.values(
    await wd('POST', `/session/${session}/element`, { using: 'xpath', value: "//button[text()='扫描游戏']" }),
  );
  await wd('POST', `/session/${session}/element/${button}/click`, {});
  const card = await until('our game in the games section', async () =>
    (await cardRows('games-info')).find((rows) => rows[1]?.[1] === name),
  );
  assert.deepEqual(card, [['游戏名称', 'lorvanee2e'], ['进程名', name], ['PID', String(game.pid)], ['来源', 'steam']]);

  game.kill('SIGKILL');
  await until('game-exited', () =>
    run('return window.__events.some((e) => e.event === "game-exited" && e.payload === arguments[0])', name),
  20_000);
});

test('an unknown path shows the main page', async () => {
  await wd('POST', `/session/${session}/url`, { url: 'lorvane://localhost/no/such/page' });
  assert.equal(await wd('GET', `/session/${session}/url`), 'lorvane://localhost/no/such/page');
  assert.deepEqual(await run("return [document.title, document.querySelector('h1').textContent, !!document.getElementById('hardware-info')]"),
    ['Lorvane', 'Lorvane', true]);
});

test('the window cannot be made smaller than 900 x 600', async () => {
  await wd('POST', `/session/${session}/window/rect`, { width: 640, height: 480 });
  await sleep(300);
  const [width, height] = await run('return [innerWidth, innerHeight]');
  assert.ok(width >= 900 && height >= 600, `inner size ${width} x ${height}`);
  await wd('POST', `/session/${session}/window/rect`, { width: 1000, height: 700 });
  await until('a larger size', async () => (await run('return innerWidth')) === 1000);
});

test('navigation to an outside address is refused', async () => {
  let hits = 0;
  const server = createServer((request, response) => {
    hits += 1;
    response.end('<title>outside</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const outside = `http://127.0.0.1:${server.address().port}/`;
  try {
    const before = await wd('GET', `/session/${session}/url`);
    await wd('POST', `/session/${session}/url`, { url: outside }).catch((e) => assert.equal(e.webdriver, 'timeout'));
    await run('location.href = arguments[0]; return true;', outside);
    await run(`const a = document.createElement('a'); a.href = arguments[0]; document.body.append(a); a.click(); return true;`, outside);
    await sleep(1000);
    assert.equal(await wd('GET', `/session/${session}/url`), before);
    assert.equal(await run('return document.title'), 'Lorvane');
    assert.equal(hits, 0);
    assert.match(driverLog, new RegExp(`navigation to ${outside.replace(/[.]/g, '\\.')} refused`));
  } finally {
    server.close();
  }
});

// An outside server that counts what reaches it and would serve scripts to anyone.
async function outsideServer() {
  const server = createServer((request, response) => {
    server.hits.push(request.url);
    response.setHeader('access-control-allow-origin', '*');
    response.setHeader('content-type', 'text/javascript');
    response.end('window.__outside = true; export const outside = true;');
  });
  server.hits = [];
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}/`;
  return server;
}

// Real clicks from the display: WebDriver's own clicks reach the page without passing through GTK, so
// they are not the user's input. No window manager runs, so the page starts at the window's origin.
const xdotool = (...args) =>
  promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display }, timeout: STEP });
async function clickOn(id) {
  const { stdout } = await xdotool('search', '--sync', '--onlyvisible', '--name', '^Lorvane$', 'getwindowgeometry', '--shell');
  const at = Object.fromEntries(stdout.trim().split('\n').map((line) => line.split('=')));
  const rect = await run(`const e = document.getElementById(arguments[0]); e.scrollIntoView({ block: 'center' });
    const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`, id);
  await xdotool('mousemove', '--sync', String(Number(at.X) + Math.round(rect.x + rect.width / 2)),
    String(Number(at.Y) + Math.round(rect.y + rect.height / 2)));
  await sleep(300); // a hand rests on its target before it clicks; the engine's hit test comes meanwhile
  await xdotool('click', '1');
}

// What the desktop's handler was given: one address a line.
const openedLines = async () => (await readFile(path.join(work, 'opened'), 'utf8').catch(() => '')).split('\n').filter(Boolean);

// The sources of one directive of a policy.
const directive = (policy, name) =>
  policy.split(';').map((part) => part.trim().split(/\s+/)).find(([first]) => first === name)?.slice(1) ?? [];

test('the window\'s policy cases, as the WebView2 test plays them', async () => {
  const server = await outsideServer();
  const openedBefore = (await openedLines()).length;
  const settle = (body, ...args) => runAsync(`const done = arguments[arguments.length - 1]; ${body}`, ...args);
  try {
    const headers = await settle(`fetch('/').then((r) => done(Object.fromEntries(r.headers)), (e) => done(String(e)));`);
    for (const name of Object.keys(policyCases.headers)) assert.ok(headers[name.toLowerCase()], `${name}: ${JSON.stringify(headers)}`);
    assert.equal(headers['x-content-type-options'], policyCases.headers['X-Content-Type-Options']);
    const policy = headers['content-security-policy'];
    assert.doesNotMatch(policy, /unsafe-/);

    const outside = (address) => address.replace(policyCases.outside, server.url);
    const plays = {
      outside_script: () => settle(`const s = document.createElement('script'); s.src = arguments[0] + 'classic.js';
        s.onload = () => done('loaded'); s.onerror = () => done('refused'); document.head.append(s);`, outside(policyCases.outside)),
      outside_module: () => settle(`import(arguments[0] + 'module.js').then(() => done('loaded'), () => done('refused'));`,
        outside(policyCases.outside)),
      outside_fetch: () => settle(`fetch(arguments[0] + 'data').then(() => done('loaded'), () => done('refused'));`,
        outside(policyCases.outside)),
      // A refused frame shows nothing of the outside: the server's count below says so.
      outside_frame: () => settle(`const f = document.createElement('iframe'); f.src = arguments[0] + 'frame.html';
        document.body.append(f); setTimeout(() => done('refused'), 1000);`, outside(policyCases.outside)),
      script_click: (c) => run(`const a = document.createElement('a'); a.href = arguments[0]; a.target = '_blank';
        a.textContent = 'scripted'; document.body.append(a); a.click();
        a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })); a.remove(); return 'clicked';`, c.url),
      open_call: (c) => run(`return window.webkit.messageHandlers.lorvane.postMessage(
        { cmd: 'plugin:shell|open', args: { url: arguments[0] } })`, c.url),
      user_click: async (c, i) => {
        await run(`const a = document.createElement('a'); a.id = 'policy-link-' + arguments[1]; a.href = arguments[0];
          a.target = '_blank'; a.textContent = 'link ' + arguments[1]; a.style.fontSize = '24px';
          document.body.append(a); return true;`, c.url, i);
        await clickOn(`policy-link-${i}`);
        return 'clicked';
      },
    };
    const toOpen = [];
    for (const [i, c] of policyCases.cases.entries()) {
      const outcome = await plays[c.play](c, i);
      if (c.refused_by) {
        assert.equal(outcome, 'refused', c.name);
        const sources = directive(policy, c.refused_by);
        assert.ok(sources.length > 0 && sources.every((s) => s === "'self'" || s === "'none'" || s.startsWith("'sha256-")),
          `${c.name}: ${c.refused_by} ${sources}`);
      }
      if (c.play === 'open_call') {
        assert.deepEqual(JSON.parse(outcome),
          { ok: false, error: 'the address was not opened: no click of the user on a link to it asked for it' }, c.name);
      }
      if (c.opened) toOpen.push(c.url);
    }
    await until('the desktop handler', async () => (await openedLines()).length >= openedBefore + toOpen.length);
    await sleep(1000);
    assert.deepEqual((await openedLines()).slice(openedBefore).sort(), toOpen.sort(), 'exactly the links the user clicked');
    assert.deepEqual(server.hits, []);
  } finally {
    server.close();
  }
});

test('injected inline code does not run, and the page\'s own handlers and styles still apply', async () => {
  await run(`const s = document.createElement('script'); s.textContent = 'window.__inline = true;'; document.head.append(s);
    const b = document.createElement('button'); b.setAttribute('onclick', 'window.__inline = true'); document.body.append(b); b.click();`);
  assert.deepEqual(await run('return [window.__inline]'), [null]);

  // The buttons' handlers come from the page's module, its looks from its style sheet.
  await run("document.getElementById('hardware-info').textContent = ''; return true;");
  const [button] = Object.values(
    await wd('POST', `/session/${session}/element`, { using: 'xpath', value: "//button[text()='检测硬件']" }),
  );
  await wd('POST', `/session/${session}/element/${button}/click`, {});
  await until('the cards again', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  const [body, note, text] = await run(`return [getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.getElementById('fps-note')).borderTopColor,
    getComputedStyle(document.querySelector('.note-text')).fontSize]`);
  assert.deepEqual([body, text], ['rgb(10, 15, 26)', '13px']);
  assert.match(note, /^rgba\(59, 130, 246, 0\.1/);
});

test('a script riding on the user\'s clicks opens nothing of its own, and each click opens its link once', async () => {
  const link = 'https://example.com/lorvane-e2e';
  const openedBefore = (await openedLines()).length;
  await run(`const a = document.createElement('a'); a.id = 'outside-link'; a.href = arguments[0]; a.target = '_blank';
    a.textContent = 'outside'; document.body.append(a);
    const spot = document.createElement('p'); spot.id = 'plain-spot'; spot.textContent = 'not a link';
    document.body.append(spot); return true;`, link);
  // On every click it asks for two addresses of its own and the link.
  await run(`const link = arguments[0]; window.__asked = []; document.addEventListener('click', () => {
    for (const url of ['https://example.com/not-clicked-1', 'https://example.com/not-clicked-2', link]) {
      window.webkit.messageHandlers.lorvane.postMessage({ cmd: 'plugin:shell|open', args: { url } })
        .then((answer) => window.__asked.push(JSON.parse(answer).ok));
    }
  }, true); return true;`, link);

  await clickOn('plain-spot');
  await until('the script heard the click', () => run('return window.__asked.length === 3'));
  assert.deepEqual(await run('return window.__asked'), [false, false, false]);

  await clickOn('outside-link');
  await until('the desktop handler', async () => (await openedLines()).length > openedBefore);
  await until('every answer', () => run('return window.__asked.length === 6'));
  await sleep(1000);
  assert.deepEqual((await openedLines()).slice(openedBefore), [link], 'only the clicked link, once');
});

// Last: it ends the window.
test('SIGTERM ends the window cleanly and the running capture with it', async () => {
  const double = path.join(path.dirname(program), 'bin', 'PresentMon.exe');
  const started = JSON.parse(await run(`return window.webkit.messageHandlers.lorvane.postMessage(
    { cmd: 'start_fps_monitor', args: { processName: 'g.exe' } })`));
  assert.deepEqual(started, { ok: true, value: null });
  assert.equal((await processesOf(double)).length, 1);
  const [window] = await processesOf(program);
  assert.ok(window, 'the window runs');
  process.kill(window, 'SIGTERM');
  await until('the window to end', async () => (await processesOf(program)).length === 0, 20_000);
  assert.deepEqual(await processesOf(double), [], 'PresentMon outlived the window');
  assert.match(driverLog, /quitting on a signal/);
  session = undefined;
});

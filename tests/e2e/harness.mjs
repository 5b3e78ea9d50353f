// The real program in a window under Xvfb, driven through WebKitWebDriver
// (plain WebDriver over HTTP): start it in a working folder with an
// environment of the caller's choice, run scripts in its page, end it all.
// Needs a test-hooks build of `lorvane`.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import path from 'node:path';

export const STEP = 15_000;
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(what, probe, timeout = STEP) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function startXvfb(screen) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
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

// Starts Xvfb (of `screen` size), the driver and `bin`/lorvane in `cwd` with `env` added.
export async function startWindow({ bin, cwd, env, screen = '1280x1024x24' }) {
  const xvfb = await startXvfb(screen);
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const log = { text: '' };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    cwd,
    env: { ...process.env, ...env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true, // its own process group, so the program it starts ends with it
  });
  driver.stdout.on('data', (d) => (log.text += d));
  driver.stderr.on('data', (d) => (log.text += d));
  const window = { xvfb, driver, url, log, session: null };

  window.wd = async (method, route, body, timeout = STEP) => {
    const response = await fetch(`${url}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${value?.error}: ${value?.message}`);
    return value;
  };
  window.run = (script, ...args) => window.wd('POST', `/session/${window.session}/execute/sync`, { script, args });
  window.click = async (css) => {
    const found = await window.wd('POST', `/session/${window.session}/element`, { using: 'css selector', value: css });
    await window.wd('POST', `/session/${window.session}/element/${Object.values(found)[0]}/click`, {});
  };
  window.screenshot = async () =>
    Buffer.from(await window.wd('GET', `/session/${window.session}/screenshot`), 'base64');
  window.close = async () => {
    if (window.session) await window.wd('DELETE', `/session/${window.session}`, undefined, 5_000).catch(() => {});
    for (const signal of ['SIGTERM', 'SIGKILL']) {
      try {
        process.kill(-driver.pid, signal);
      } catch {}
      await sleep(300);
    }
    xvfb.child.kill('SIGKILL');
  };

  try {
    await until('the driver', () => window.wd('GET', '/status').then((s) => s.ready, () => false));
    const created = await window.wd(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: path.join(bin, 'lorvane'), args: [] } } } },
      60_000,
    );
    window.session = created.sessionId;
    await window.wd('POST', `/session/${window.session}/timeouts`, { pageLoad: 5_000, script: STEP });
  } catch (error) {
    await window.close();
    throw error;
  }
  return window;
}

// Runs `probe` in the page over and over until it answers true (each answer
// needs the window's main loop); answers the longest wait for one answer, in
// ms: the longest the main loop was held up meanwhile.
export async function longestWait(window, probe, timeout = STEP) {
  const deadline = Date.now() + timeout;
  let longest = 0;
  while (Date.now() < deadline) {
    const start = performance.now();
    const done = await window.run(probe);
    longest = Math.max(longest, performance.now() - start);
    if (done) return longest;
  }
  throw new Error(`timed out waiting for: ${probe}`);
}

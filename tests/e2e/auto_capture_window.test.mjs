// The automatic capture in the real window under Xvfb: the setting kept in
// the data folder by an earlier start is read back, and a game the watcher
// detects (vkcube, inside a Steam library, started with lorvane-cli launch)
// is captured by itself after the delay for the duration, then saved.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const DURATION = 5;
let work;
let window;
let game;
let env;

const listening = async (pid) => (await readFile('/proc/net/unix', 'utf8')).includes(`@mangohud-${pid}\n`);

before(async () => {
  assert.ok(bin, 'LORVANE_BIN_DIR is set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-auto-'));
  await mkdir(path.join(work, 'home'));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  env = {
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_RUNTIME_DIR: path.join(work, 'run'),
  };
  // Kept by an earlier start of the program, as set_auto_capture writes it.
  const set = await new Promise((resolve, reject) =>
    execFile(path.join(bin, 'lorvane-cli'), ['set_auto_capture', JSON.stringify({ enabled: true, delaySecs: 1, durationSecs: DURATION })],
      { env: { ...process.env, ...env }, timeout: 30_000 }, (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout)))));
  assert.deepEqual(set, { enabled: true, delay_secs: 1, duration_secs: DURATION });
  window = await startWindow({ bin, cwd: work, env: { LORVANE_LOG: 'lorvane_desktop=debug', ...env } });
});

after(async () => {
  game?.kill('SIGKILL');
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

test('a game that starts is captured by itself after the delay, for the duration, and saved', async () => {
  const { run } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  // A Steam library's game, so the watcher announces it.
  const folder = path.join(work, 'steamapps', 'common', 'AutoCube');
  await mkdir(folder, { recursive: true });
  const exe = path.join(folder, 'autocube');
  await copyFile('/usr/bin/vkcube', exe);
  game = spawn(path.join(bin, 'lorvane-cli'), ['launch', '--', exe], {
    env: { ...process.env, ...env, DISPLAY: window.xvfb.display },
    stdio: 'ignore',
  });
  await until("MangoHud's control socket in the game", () => listening(game.pid), 30_000);

  const announced = await until('the automatic capture announced', () =>
    run("const t = document.querySelector('#auto-capture-status').textContent; return /^检测到 /.test(t) ? t : false;"), 30_000);
  assert.match(announced, new RegExp(`^检测到 \\S+，1 秒后自动采集 ${DURATION} 秒取消$`));
  const done = await until('the automatic capture done', () =>
    run(`const t = document.querySelector('#auto-capture-status').textContent;
         const e = document.querySelector('#capture-errors').textContent;
         if (e) return 'error: ' + e;
         return /^已自动采集 /.test(t) ? t : false;`), 60_000).catch((error) => {
    console.log(window.log.text.split('\n').slice(-30).join('\n'));
    throw error;
  });
  assert.match(done, new RegExp(`^已自动采集 \\S+ ${DURATION} 秒$`));
  // Saved and shown as any capture: the stop came from the page after the duration.
  assert.match(window.log.text, /bridge call start_fps_monitor settled: resolved/);
  assert.match(window.log.text, /capture \d+ of autocube saved \(\d+ frames\)/);
  await until('the saved capture shown', () =>
    run("return document.querySelector('#capture-result .result-meta')?.textContent.startsWith('autocube · MangoHud') ?? false"));
  const listed = await new Promise((resolve, reject) =>
    execFile(path.join(bin, 'lorvane-cli'), ['history', '--json'], { env: { ...process.env, ...env }, timeout: 30_000 },
      (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout)))));
  assert.equal(listed.length, 1);
  assert.equal(listed[0].process_name, 'autocube');
  // Within a second of the set time: not cut short, not left running.
  assert.ok(Math.abs(listed[0].duration_secs - DURATION) < 1.5, `duration ${listed[0].duration_secs} s`);
  // The section shows the setting it found.
  assert.deepEqual(await run(`return ['enabled', 'delay', 'duration'].map((k) => {
      const f = document.querySelector('#auto-capture-' + k);
      return f.type === 'checkbox' ? f.checked : f.value; });`), [true, '1', `${DURATION}`]);
});

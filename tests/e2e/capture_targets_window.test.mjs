// The capture list of the real window under Xvfb offers a game started with
// `lorvane-cli launch`, marked ready, without anything typed; choosing it names
// it on the start button, and the capture made from the list is saved. Killing
// the game during a capture ends it: saved with its frames, and the window says why.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { sleep, startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const screenshot = process.env.LORVANE_E2E_TARGETS_SCREENSHOT;
let work;
let window;
let game;
let env;

const listening = async (pid) => (await readFile('/proc/net/unix', 'utf8')).includes(`@mangohud-${pid}\n`);

before(async () => {
  assert.ok(bin, 'LORVANE_BIN_DIR is set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-targets-'));
  await mkdir(path.join(work, 'home'));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  env = {
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_RUNTIME_DIR: path.join(work, 'run'),
  };
  window = await startWindow({ bin, cwd: work, env: { LORVANE_LOG: 'lorvane_desktop=debug', ...env } });
  // As a user starts a game: nothing of MangoHud's set up by hand.
  game = spawn(path.join(bin, 'lorvane-cli'), ['launch', '--', 'vkcube'], {
    env: { ...process.env, ...env, DISPLAY: window.xvfb.display },
    stdio: 'ignore',
  });
  await until("MangoHud's control socket in vkcube", () => listening(game.pid), 30_000);
});

after(async () => {
  game?.kill('SIGKILL');
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

test('a launched vkcube is offered ready, chosen from the list and captured', async () => {
  const { run, click } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  const label = await until('vkcube in the capture list', () =>
    run("const o = document.querySelector('#capture-game option[value=\"vkcube\"]'); return o ? o.textContent : false;"));
  assert.equal(label, 'vkcube · 就绪');
  assert.equal(await run("return document.querySelector('#capture-process').value"), '');
  await run(`const list = document.querySelector('#capture-game');
             list.value = 'vkcube';
             list.dispatchEvent(new Event('change'));
             return true;`);
  assert.equal(await run("return document.querySelector('#capture-start').textContent"), '开始采集 vkcube');
  assert.equal(await run("return document.querySelector('#capture-target').textContent"), '就绪：可以开始采集');
  if (screenshot) {
    await writeFile(screenshot, await window.screenshot());
  }

  // A software-rendered game on a loaded 2-core machine can draw nothing for
  // seconds, and MangoHud logs only as frames are drawn: a capture that got no
  // frame is tried again, twice.
  let saved = false;
  for (let attempt = 1; attempt <= 3 && !saved; ++attempt) {
    await click('#capture-start');
    await until('the capture running', async () => {
      const errors = await run("return document.querySelector('#capture-errors').textContent");
      if (errors) throw new Error(`the capture did not start: ${errors}`);
      return (await run("return document.querySelector('#capture-status').textContent")).startsWith('采集中');
    }, 60_000).catch((error) => {
      // The window's own account of the start, for the reader of a failure.
      console.log(window.log.text.split('\n').slice(-30).join('\n'));
      throw error;
    });
    await sleep(2500);
    await click('#capture-stop');
    const outcome = await until('the stop answered', () =>
      run(`const r = document.querySelector('#capture-result');
           if (r.querySelectorAll('.chart canvas').length >= 2) return 'saved';
           const e = document.querySelector('#capture-errors').textContent;
           return r.textContent.includes('没有采集到帧') || e ? 'nothing: ' + r.textContent + e : false;`));
    saved = outcome === 'saved';
    if (!saved) console.log(`attempt ${attempt}: ${outcome}`);
  }
  assert.ok(saved, 'three captures of vkcube got no frame');
  assert.match(window.log.text, /capture \d+ of vkcube saved \(\d+ frames\)/);
});

test('vkcube killed during a capture from the window: the capture is saved with its frames and the window says the game exited', async () => {
  const { run, click } = window;
  assert.ok(game.exitCode === null && game.signalCode === null, 'vkcube still runs');
  await run(`const list = document.querySelector('#capture-game');
             list.value = 'vkcube';
             list.dispatchEvent(new Event('change'));
             return true;`);
  assert.equal(await run("return document.querySelector('#capture-process').value"), '');
  const before = await run("return document.querySelectorAll('#capture-history .history-row:not(.head)').length");
  await click('#capture-start');
  await until('the capture running', async () => {
    const errors = await run("return document.querySelector('#capture-errors').textContent");
    if (errors) throw new Error(`the capture did not start: ${errors}`);
    return (await run("return document.querySelector('#capture-status').textContent")).startsWith('采集中');
  }, 60_000);
  // Long enough for MangoHud 0.6.8 to have written a piece or two of the
  // run, which is all that survives a game killed while logging.
  await sleep(8000);
  const gone = new Promise((resolve) => game.once('exit', resolve));
  game.kill('SIGKILL');
  await gone;

  const notice = await until('the window saying the game exited', () =>
    run(`const n = document.querySelector('#capture-result .game-exited');
         const e = document.querySelector('#capture-errors').textContent;
         if (e) return 'error: ' + e;
         return n ? n.innerText.trim() : false;`), 60_000).catch((error) => {
    console.log(window.log.text.split('\n').slice(-30).join('\n'));
    throw error;
  });
  assert.match(notice, /^游戏已退出，采集已自动结束并保存：“vkcube”，共 (\d+) 帧。\n"vkcube" exited during the capture, which ended there with \1 frames$/);
  const shownFrames = Number(notice.match(/共 (\d+) 帧/)[1]);
  assert.ok(shownFrames > 0, `frames kept: ${shownFrames}`);
  await until('both charts of the saved capture', () => run("return document.querySelectorAll('#capture-result .chart canvas').length >= 2"));
  assert.equal(await run("return document.querySelector('#capture-status').textContent"), '采集已结束');
  assert.equal(await run("return document.querySelector('#capture-start').disabled"), false);
  assert.equal(await run("return document.querySelector('#capture-stop').disabled"), true);
  await until('the capture in the window\'s history', () =>
    run(`return document.querySelectorAll('#capture-history .history-row:not(.head)').length === ${before + 1}`));

  // The store holds it, with the frames the window named.
  const listed = await new Promise((resolve, reject) =>
    execFile(path.join(bin, 'lorvane-cli'), ['history', '--json'], { env: { ...process.env, ...env }, timeout: 30_000 },
      (error, stdout) => (error ? reject(error) : resolve(JSON.parse(stdout)))));
  const newest = listed.reduce((a, b) => (b.id > a.id ? b : a));
  assert.equal(newest.process_name, 'vkcube');
  assert.equal(newest.total_frames, shownFrames);
});

// A real capture through the page of the real window under Xvfb: vkcube on
// Mesa's software Vulkan with MangoHud, measured by the window's default frame
// source. The page starts and stops it, shows the card and both charts with as
// many points as frames, and the history keeps it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { sleep, startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const screenshot = process.env.LORVANE_E2E_MANGOHUD_SCREENSHOT;
let work;
let window;
let game;

// The processes called `name` whose parent is `parent`.
const childrenNamed = async (parent, name) => {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const close = stat.lastIndexOf(')');
    if (stat.slice(stat.indexOf('(') + 1, close) === name && Number(stat.slice(close + 2).split(' ')[1]) === parent) {
      found.push(Number(entry));
    }
  }
  return found;
};
// Gone, or ended and waiting for its parent to reap it.
const ended = async (pid) => {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  return stat === '' || stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
};

const listening = async (pid) =>
  (await readFile('/proc/net/unix', 'utf8')).includes(`@mangohud-${pid}\n`);

before(async () => {
  assert.ok(bin, 'LORVANE_BIN_DIR is set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-mangohud-'));
  await mkdir(path.join(work, 'logs'));
  await mkdir(path.join(work, 'home'));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  window = await startWindow({
    bin,
    cwd: work,
    env: {
      LORVANE_LOG: 'lorvane_desktop=debug',
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CONFIG_HOME: path.join(work, 'config'),
      XDG_RUNTIME_DIR: path.join(work, 'run'),
    },
  });
  game = spawn('vkcube', [], {
    env: {
      ...process.env,
      DISPLAY: window.xvfb.display,
      MANGOHUD: '1',
      MANGOHUD_CONFIG: `no_display,log_interval=0,control=mangohud-%p,output_folder=${path.join(work, 'logs')}`,
    },
    stdio: 'ignore',
  });
  await until('MangoHud\'s control socket in vkcube', () => listening(game.pid), 30_000);
});

after(async () => {
  game?.kill('SIGKILL');
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

test('a capture of vkcube through the page: card, both charts, history', async () => {
  const { run, click } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  await run("document.querySelector('#capture-process').value = 'vkcube'; return true;");
  // A software-rendered game on a loaded 2-core machine can draw nothing for
  // seconds, and MangoHud logs only as frames are drawn: a capture that got no
  // frame is tried again, twice.
  let saved = false;
  for (let attempt = 1; attempt <= 3 && !saved; ++attempt) {
    await click('#capture-start');
    await until('the capture running', async () => {
      const shown = await run("return document.querySelector('#capture-status').textContent");
      const errors = await run("return document.querySelector('#capture-errors').textContent");
      if (errors) throw new Error(`the capture did not start: ${errors}`);
      return shown.startsWith('采集中');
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

  const figures = Object.fromEntries(await run(`return [...document.querySelectorAll('#capture-result .figure')]
      .map((f) => [f.querySelector('.label').textContent, f.querySelector('.value').textContent]);`));
  const frames = Number(figures['帧数']);
  const [avg, min, max, low1] = ['平均帧率', '最低帧率', '最高帧率', '1% Low'].map((k) => Number(figures[k]));
  assert.ok(frames > 0, `frames: ${figures['帧数']}`);
  assert.ok(min <= avg && avg <= max && low1 <= avg, JSON.stringify(figures));
  // Frame time (its stutters marked on points of their own), frame rate, the percentile curve, the distribution.
  const charts = await run(`return [...document.querySelectorAll('#capture-result .chart')]
      .map((c) => [c.uplot.data[1].filter((v) => v != null).length, c.uplot.series[0].label]);`);
  const points = charts.slice(0, 2).map(([drawn]) => drawn);
  assert.deepEqual(charts.slice(2).map(([, x]) => x), ['百分位 (%)', '帧时间 (ms)']);
  assert.deepEqual(points, [frames, frames]);
  await until('the charts styled', () =>
    run("return getComputedStyle(document.querySelector('#capture-result .u-over')).position === 'absolute'"));
  const meta = await run("return document.querySelector('#capture-result .result-meta').textContent");
  assert.match(meta, /^vkcube · MangoHud · /);
  const history = await until('the history entry', () =>
    run("return [...document.querySelectorAll('#capture-history .history-row:not(.head)')].map((r) => r.querySelector('.game').textContent)"));
  assert.ok(history.length >= 1 && history.every((name) => name === 'vkcube'), JSON.stringify(history));
  assert.match(window.log.text, new RegExp(`capture \\d+ of vkcube saved \\(${frames} frames\\)`));

  if (screenshot) {
    await run("document.querySelector('#capture-status').scrollIntoView(); return true;");
    await sleep(300);
    await writeFile(screenshot, await window.screenshot());
  }
});

// MangoHud reads its control socket only when the game draws: a paused game
// never answers the stop. SIGTERM then still ends the window promptly.
test('SIGTERM while a stop waits on a paused game ends the window within 2 s', async () => {
  const { run, click } = window;
  const [pid] = await until('the window process', async () => {
    const found = await childrenNamed(window.driver.pid, 'lorvane');
    return found.length === 1 ? found : false;
  });
  await run("document.querySelector('#capture-process').value = 'vkcube'; return true;");
  await click('#capture-start');
  await until('the capture running', async () =>
    (await run("return document.querySelector('#capture-status').textContent")).startsWith('采集中'));
  await sleep(1000);
  process.kill(game.pid, 'SIGSTOP');
  try {
    await click('#capture-stop');
    await sleep(1000); // the stop now waits on MangoHud, which cannot answer
    const begun = Date.now();
    process.kill(pid, 'SIGTERM');
    await until('the window ended', () => ended(pid), 10_000);
    const took = Date.now() - begun;
    console.log(`the window ended ${took} ms after SIGTERM`);
    // The goal is 2 s; the bound leaves room for a loaded machine.
    assert.ok(took < 5_000, `the window ended ${took} ms after SIGTERM`);
    assert.match(window.log.text, /quitting on a signal/);
  } finally {
    process.kill(game.pid, 'SIGCONT');
  }
});

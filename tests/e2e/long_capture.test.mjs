// A capture of a million frames opened from the history of the real window
// under Xvfb: the card and both charts are drawn, each chart from the reduced
// series with every spike kept. The time it took is printed; the bound is for
// runaway behaviour only (bench/ measures the figure on a quiet machine).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, open, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const FRAMES = 1_000_000;
let work;
let window;
let env;

// A MangoHud 0.6 log of `frames` frames of 6-12 ms, a 120 ms spike every 10,000th.
async function writeLog(file, frames) {
  const out = await open(file, 'w');
  await out.write('os,cpu,gpu,ram,kernel,driver,cpuscheduler\nDebian,CPU,GPU,16000000,6.1,Mesa,\n' +
    'fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,gpu_vram_used,gpu_power,ram_used,elapsed\n');
  let elapsed = 0;
  let chunk = '';
  for (let i = 0; i < frames; i += 1) {
    const us = i % 10_000 === 5_000 ? 120_000 : 6_000 + ((i * 7919) % 6_000);
    elapsed += us * 1000;
    chunk += `${(1e6 / us).toFixed(3)},${us},50,0,0,0,0,0,0,0,1.5,${elapsed}\n`;
    if (chunk.length > 1 << 20) {
      await out.write(chunk);
      chunk = '';
    }
  }
  await out.write(chunk);
  await out.close();
}

before(async () => {
  assert.ok(bin, 'LORVANE_BIN_DIR is set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-long-'));
  await mkdir(path.join(work, 'home'));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  for (const program of ['lorvane', 'lorvane-cli']) await copyFile(path.join(bin, program), path.join(work, program));
  env = {
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_RUNTIME_DIR: path.join(work, 'run'),
  };
  const log = path.join(work, 'long.csv');
  await writeLog(log, FRAMES);
  await promisify(execFile)(path.join(work, 'lorvane-cli'), ['import', log, '--name', '一百万帧'],
    { env: { ...process.env, ...env }, timeout: 120_000 });
  await rm(log);
  window = await startWindow({ bin: work, cwd: work, env });
});

after(async () => {
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

test('a million-frame capture opens from the history with its card and both charts', async () => {
  const { run } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"), 60_000);
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  await until('the capture in the history', () => run("return !!document.querySelector('#capture-history .history-row[data-id=\"1\"]')"), 30_000);
  const began = performance.now();
  await run("document.querySelector('#capture-history .history-row[data-id=\"1\"] .btn').click(); return true;");
  // Drawn: both charts hold their series and every spike reached the frame-time chart.
  const drawn = await until('both charts drawn', () =>
    run(`const areas = [...document.querySelectorAll('#capture-result .chart')].slice(0, 2);
         if (areas.length < 2 || !areas.every((a) => a.uplot?.data?.[0]?.length > 0)) return null;
         const ms = areas[0].uplot.data[1];
         return { points: areas[0].uplot.data[0].length, spikes: ms.filter((v) => v >= 119).length };`), 60_000);
  const took = performance.now() - began;
  console.log(`opened a ${FRAMES}-frame capture: both charts drawn ${took.toFixed(0)} ms after the click (${drawn.points} points)`);
  assert.equal(drawn.spikes, FRAMES / 10_000);
  assert.ok(drawn.points < 20_000, `${drawn.points} points: the series is reduced`);
  const frames = await run("return [...document.querySelectorAll('#capture-result .figure')].find((f) => f.textContent.includes('帧数'))?.querySelector('.value').textContent");
  assert.equal(frames.replace(/\D/g, ''), `${FRAMES}`);
});

// A walk through the window, as in the README, saving a screenshot at each
// stop: the window on this platform, its capture note, a game started with
// `lorvane-cli launch` offered in the capture list, a capture running, its
// result, two runs compared, the result saved as a picture through the file
// dialog (answered by the hooks' LORVANE_TEST_FILE_DIALOG), and a run of three
// passes kept as a set. Runs in a private home (nothing of the
// user's history is touched) on its own virtual display.
// usage: node scripts/tour.mjs BIN_DIR OUTPUT_DIR
//   BIN_DIR holds a `lorvane` built with the WebDriver hooks (the "tour"
//   preset) and `lorvane-cli`. Prints each screenshot's path.
import { spawn, execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { sleep, startWindow, until } from '../tests/e2e/harness.mjs';

const [bin, output] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!bin || !output) {
  console.error('usage: node scripts/tour.mjs BIN_DIR OUTPUT_DIR');
  process.exit(2);
}

const work = await mkdtemp(path.join(tmpdir(), 'lorvane-tour-'));
const env = {
  HOME: path.join(work, 'home'),
  XDG_DATA_HOME: path.join(work, 'data'),
  XDG_CONFIG_HOME: path.join(work, 'config'),
  XDG_RUNTIME_DIR: path.join(work, 'run'),
};
await mkdir(env.HOME);
await mkdir(env.XDG_RUNTIME_DIR, { mode: 0o700 });
await mkdir(output, { recursive: true });

let window;
let game;
const ended = () => game && (game.exitCode !== null || game.signalCode !== null);

async function cleanUp() {
  if (game && !ended()) game.kill('SIGKILL');
  await window?.close();
  await rm(work, { recursive: true, force: true });
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp().finally(() => process.exit(1)));
}

function cli(...args) {
  return new Promise((resolve, reject) =>
    execFile(path.join(bin, 'lorvane-cli'), args, { env: { ...process.env, ...env }, timeout: 30_000 },
      (error, stdout, stderr) => (error ? reject(new Error(`lorvane-cli ${args[0]}: ${stderr || error.message}`)) : resolve(stdout))));
}

const listening = async (pid) => (await readFile('/proc/net/unix', 'utf8')).includes(`@mangohud-${pid}\n`);

// A game as a user starts one: vkcube at the given size, through `launch`.
async function launch(width, height) {
  if (game && !ended()) {
    const gone = new Promise((resolve) => game.once('exit', resolve));
    game.kill('SIGTERM');
    await gone;
  }
  // Niced: vkcube draws in software as fast as it can, and on a small machine
  // it would starve the window it is measured from.
  game = spawn('nice', ['-n', '10', path.join(bin, 'lorvane-cli'), 'launch', '--', 'vkcube', '--width', `${width}`, '--height', `${height}`], {
    env: { ...process.env, ...env, DISPLAY: window.xvfb.display },
    stdio: 'ignore',
  });
  await until("MangoHud's control socket in vkcube", () => listening(game.pid), 60_000);
}

async function shot(name, css) {
  const file = path.join(output, `${name}.png`);
  let picture;
  if (css) {
    const found = await window.wd('POST', `/session/${window.session}/element`, { using: 'css selector', value: css });
    const element = Object.values(found)[0];
    picture = Buffer.from(await window.wd('GET', `/session/${window.session}/element/${element}/screenshot`), 'base64');
  } else {
    picture = await window.screenshot();
  }
  await writeFile(file, picture);
  console.log(file);
}

const text = (css) => window.run(`return document.querySelector('${css}')?.textContent ?? ''`);

async function chooseGame() {
  await until('vkcube ready in the capture list', () =>
    window.run("const o = document.querySelector('#capture-game option[value=\"vkcube\"]'); return o?.textContent.endsWith('就绪') ?? false;"), 30_000);
  await window.run(`const list = document.querySelector('#capture-game');
                    list.value = 'vkcube';
                    list.dispatchEvent(new Event('change'));
                    return true;`);
}

// One capture from the window, `seconds` long; a screenshot while it runs
// when `running` names one. A software-rendered game on a loaded machine can
// draw nothing for a while (MangoHud answers only as it draws), so a capture
// that did not start or got no frames is tried again.
async function capture(seconds, running) {
  for (let attempt = 1; attempt <= 3; ++attempt) {
    await window.click('#capture-start');
    const started = await until('the capture started or refused', async () => {
      const errors = await text('#capture-errors');
      if (errors) return `refused: ${errors}`;
      return (await text('#capture-status')).startsWith('采集中') && 'running';
    }, 60_000);
    if (started !== 'running') {
      console.error(`capture ${attempt}: ${started}`);
      await sleep(3000);
      continue;
    }
    await sleep(seconds * 1000 - 1000);
    if (running) {
      await until('frames counted', async () => / [1-9]\d* 帧/.test(await text('#capture-status')), 10_000).catch(() => {});
      await shot(running, '#capture-section');
    }
    await sleep(1000);
    await window.click('#capture-stop');
    // The result of the capture before stays on screen until this one's is shown.
    const outcome = await until('the stop answered', () =>
      window.run(`if (document.querySelector('#capture-status').textContent !== '采集已结束') return false;
                  const r = document.querySelector('#capture-result');
                  if (r.querySelectorAll('.chart canvas').length >= 2) return 'saved';
                  const e = document.querySelector('#capture-errors').textContent;
                  return r.textContent.includes('没有采集到帧') || e ? 'nothing: ' + r.textContent + e : false;`), 30_000);
    if (outcome === 'saved') return;
    console.error(`capture ${attempt}: ${outcome}`);
  }
  throw new Error('three captures of vkcube got no frame');
}

async function newestCaptureId() {
  const listed = JSON.parse(await cli('history', '--json'));
  return listed.reduce((a, b) => (b.id > a.id ? b : a)).id;
}

try {
  const dialogAnswer = path.join(work, 'dialog-answer');
  window = await startWindow({
    bin,
    cwd: work,
    env: { ...env, LORVANE_LOG: process.env.LORVANE_LOG ?? '', LORVANE_TEST_FILE_DIALOG: dialogAnswer },
    screen: '1280x2200x24',
  });
  const { run, click } = window;
  const size = (height) => window.wd('POST', `/session/${window.session}/window/rect`, { width: 1100, height });
  await size(1000);
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"), 60_000);
  await until('the platform note', () => run("return document.querySelector('#fps-note-pending').hidden"));
  await shot('1-window');
  await shot('2-capture-note', '#fps-note');

  await launch(500, 500);
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  await chooseGame();
  await shot('3-capture-list', '#capture-section');

  await capture(8, '4-capture-running');
  const first = await newestCaptureId();
  await cli('rename_capture', JSON.stringify({ id: first, name: '500×500' }));
  // Tall enough for a result or a comparison with all its charts in one picture.
  await size(2100);
  await until('the result with both charts', () => run("return document.querySelectorAll('#capture-result .chart canvas').length >= 2"));
  // A sensor beside the frame times: the RAM in use, which every machine reports.
  await until('the sensor picker', () =>
    run(`const pick = document.querySelector('#capture-result .sensor-select');
         if (!pick || !pick.querySelector('option[value="ram_used"]')) return false;
         pick.value = 'ram_used';
         pick.dispatchEvent(new Event('change'));
         return true;`));
  await run("document.querySelector('#capture-result').scrollIntoView(); return true;");
  await shot('5-result', '#capture-result');

  // The same game in a larger window: more pixels for the software renderer.
  await launch(1200, 900);
  await chooseGame();
  await capture(8);
  const second = await newestCaptureId();
  await cli('rename_capture', JSON.stringify({ id: second, name: '1200×900' }));

  // The names given from the terminal reach the window's history by its own
  // watch of the store; the rows are drawn again then, so pick after that.
  await until('both names in the window\'s history', () =>
    run(`const names = [...document.querySelectorAll('#capture-history .history-row:not(.head)')].map((r) => r.textContent);
         return names.some((n) => n.includes('500×500')) && names.some((n) => n.includes('1200×900'));`), 30_000);
  for (const id of [first, second]) {
    await click(`#capture-history input[data-id="${id}"]`);
  }
  await until('two captures picked', async () => (await text('#capture-compare')) === '对比所选 (2/8)');
  await click('#capture-compare');
  await until('the comparison drawn', () => run("return document.querySelectorAll('#capture-comparison .chart canvas').length >= 2"), 60_000);
  await run("document.querySelector('#capture-comparison').scrollIntoView(); return true;");
  await shot('6-comparison', '#capture-comparison');

  // The second capture's result as one picture, written where the dialog chose.
  await click(`#capture-history .history-row[data-id="${second}"] .btn`);
  await until('its result', () => run(`return document.querySelector('#capture-result .result-name')?.textContent === '1200×900' &&
                                             document.querySelectorAll('#capture-result .chart canvas').length >= 2`));
  const picture = path.join(output, '9-picture.png');
  await writeFile(dialogAnswer, `${picture}\n`);
  await run("[...document.querySelectorAll('#capture-result button')].find((b) => b.textContent === '保存为图片').click(); return true;");
  await until('the picture saved', () => run("return document.querySelector('#capture-result .picture-done')?.textContent ?? null"), 60_000);
  console.log(picture);

  // Three passes of 3 s, 1 s apart, from the window's run plan, kept as a set.
  await run(`document.querySelector('#run-passes').value = '3';
             document.querySelector('#run-seconds').value = '3';
             document.querySelector('#run-delay').value = '1';
             document.querySelector('#run-start').scrollIntoView();
             return true;`);
  await click('#run-start');
  await until('the set shown', () => run("return !!document.querySelector('#capture-set-view .set-card')"), 120_000);
  await run("document.querySelector('#capture-set-view').scrollIntoView(); return true;");
  await shot('10-set', '#capture-set-view');
} catch (error) {
  console.error(`tour: ${error.message}`);
  if (window) console.error(window.log.text.split('\n').slice(-30).join('\n'));
  process.exitCode = 1;
} finally {
  await cleanUp();
}

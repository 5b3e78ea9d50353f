// The open window's history follows captures that lorvane-cli saves, names
// and deletes in another process, under Xvfb with the PresentMon double
// standing in for PresentMon. The goal is 2 s from the save; the bound here (20 s)
// is generous and the time taken is printed.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { startWindow, until } from './harness.mjs';

const bin = process.env.LORVANE_BIN_DIR;
const fixture = process.env.LORVANE_CAPTURE_FIXTURE;
let work;
let window;
let env;

before(async () => {
  assert.ok(bin && fixture, 'LORVANE_BIN_DIR and LORVANE_CAPTURE_FIXTURE are set');
  work = await mkdtemp(path.join(tmpdir(), 'lorvane-e2e-follow-'));
  for (const dir of ['bin', 'home']) await mkdir(path.join(work, dir));
  await mkdir(path.join(work, 'run'), { mode: 0o700 });
  for (const program of ['lorvane', 'lorvane-cli']) await copyFile(path.join(bin, program), path.join(work, program));
  await copyFile(path.join(bin, 'presentmon_double'), path.join(work, 'bin', 'PresentMon.exe'));
  env = {
    LORVANE_FRAME_SOURCE: 'presentmon',
    LORVANE_PM_DOUBLE_REPLAY: fixture,
    HOME: path.join(work, 'home'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_RUNTIME_DIR: path.join(work, 'run'),
  };
  window = await startWindow({
    bin: work,
    cwd: work,
    env: { ...env, LORVANE_LOG: 'lorvane_desktop=debug', LORVANE_TEST_FILE_DIALOG: path.join(work, 'dialog-answer') },
  });
});

after(async () => {
  await window?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

const cli = (...args) =>
  promisify(execFile)(path.join(work, 'lorvane-cli'), args, { cwd: work, env: { ...process.env, ...env }, timeout: 60_000 });

const rows = () =>
  window.run(`return [...document.querySelectorAll('#capture-history .history-row:not(.head)')]
    .map((r) => [r.dataset.id, r.querySelector('.game').textContent, r.querySelector('.capture-name')?.textContent ?? null])`);

// Waits for the rows to be `expected`; the milliseconds it took from `since`.
async function seen(what, expected, since) {
  await until(what, async () => JSON.stringify(await rows()) === JSON.stringify(expected), 20_000);
  return performance.now() - since;
}

test('a capture saved, named and deleted by lorvane-cli shows in the open window', async () => {
  const { run } = window;
  await until('the hardware cards', () => run("return document.querySelectorAll('#hardware-info .card').length === 4"));
  await run("document.querySelector('#capture-section').scrollIntoView(); return true;");
  await until('the empty history', () => run("return !!document.querySelector('#capture-history .notice')"));

  const captured = await cli('capture', 'FarCryNewDawn.exe', '--seconds', '1');
  const saved = await seen('the capture in the history', [['1', 'FarCryNewDawn.exe', null]], performance.now());
  assert.match(captured.stderr, /saved in the history as capture 1/);
  await cli('rename_capture', '{"id":1,"name":"第一次"}');
  const named = await seen('its name', [['1', 'FarCryNewDawn.exe', '第一次']], performance.now());
  await cli('delete', '1');
  const deleted = await seen('the empty history', [], performance.now());
  console.log(`shown after lorvane-cli ended: save ${saved.toFixed(0)} ms, name ${named.toFixed(0)} ms, delete ${deleted.toFixed(0)} ms`);
});

// The real file dialogs, answered by the test build's hook (WebDriver cannot
// reach a native dialog): import a capture file, save it back as Lorvane's own
// file, and save the opened capture as a picture, all through the real back end.
test('a file chosen in the import dialog is in the history; 另存为 and 保存为图片 write where the dialog chose', async () => {
  const { run } = window;
  // The dialog loads its folder in the background: slow on a loaded machine.
  const LOADED = 60_000;
  const answer = (text) => writeFile(path.join(work, 'dialog-answer'), `${text}\n`);
  await answer(fixture);
  await run("document.querySelector('#capture-import').click(); return true;");
  await until('the imported capture opened', () =>
    run("return document.querySelector('#capture-import-status .import-done')?.textContent ?? null"), LOADED);
  const imported = await until('its row', async () => (await rows()).find(([, game]) => game === 'FarCryNewDawn.exe') ?? null, LOADED);
  const id = Number(imported[0]);
  await until('its charts', () => run("return document.querySelectorAll('#capture-result .charts .uplot').length >= 2"), LOADED);

  const saved = path.join(work, 'saved by dialog.capture.csv');
  await answer(saved);
  await run(`document.querySelector('#capture-history .history-row[data-id="${id}"] .save-file').click(); return true;`);
  await until('the save', () => run("return document.querySelector('#capture-history .export-done')?.textContent ?? null"), LOADED);
  const figures = async (file) => JSON.parse((await cli('analyze', file, '--json')).stdout);
  const [ours, theirs] = [await figures(saved), await figures(fixture)];
  for (const key of ['total_frames', 'avg_fps', 'fps_1_low', 'fps_01_low']) assert.equal(ours[key], theirs[key], key);

  const picture = path.join(work, 'card.png');
  await answer(picture);
  await run("[...document.querySelectorAll('#capture-result button')].find((b) => b.textContent === '保存为图片').click(); return true;");
  await until('the picture', () => run("return document.querySelector('#capture-result .picture-done')?.textContent ?? null"), LOADED);
  const png = await readFile(picture);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.readUInt32BE(16) >= 900 && png.readUInt32BE(20) >= 500, `${png.readUInt32BE(16)} x ${png.readUInt32BE(20)}`);

  // One dialog at a time: a second call while one is open is refused, not stacked.
  const [first, second] = await run(`const post = (m) => window.webkit.messageHandlers.lorvane.postMessage(m);
    const dialog = { cmd: 'plugin:dialog|open', args: { title: 'x' } };
    return Promise.all([post(dialog), post(dialog)]).then((answers) => answers.map((a) => JSON.parse(a)));`);
  assert.deepEqual(first, { ok: true, value: picture });
  assert.deepEqual(second, { ok: false, error: 'a file dialog is already open: finish it first' });

  // A cancelled dialog writes nothing and says nothing went wrong.
  await answer('');
  await run("document.querySelector('#capture-import').click(); return true;");
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await run("return document.querySelectorAll('#capture-import-status .error').length"), 0);
});

// Files dragged from another program and dropped on the window: a real drag
// and drop between two X clients (drag_source offers the files as a file
// manager does, xdotool moves the pointer), imported into the history.
test('files dropped on the window are imported', async () => {
  const { run } = window;
  const source = process.env.LORVANE_DRAG_SOURCE;
  const second = process.env.LORVANE_SECOND_FIXTURE;
  assert.ok(source && second, 'LORVANE_DRAG_SOURCE and LORVANE_SECOND_FIXTURE are set');
  const display = { ...process.env, DISPLAY: window.xvfb.display };
  const rect = await window.wd('GET', `/session/${window.session}/window/rect`);
  const [x, y] = [rect.x + rect.width + 10, rect.y + 40];
  const dragger = spawn(source, [`${x}`, `${y}`, second], { env: display, stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      dragger.stdout.once('data', resolve);
      dragger.once('exit', (code) => reject(new Error(`drag_source ended (${code})`)));
    });
    const before = (await rows()).length;
    await run("document.querySelector('#capture-import-status').replaceChildren(); return true;");
    const xdotool = (...args) => promisify(execFile)('xdotool', args, { env: display, timeout: 10_000 });
    // Press on the files, move out of their window in steps (each a motion
    // event the drag follows), let go over the page.
    await xdotool('mousemove', `${x + 80}`, `${y + 80}`);
    await xdotool('mousedown', '1');
    const target = [Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2)];
    for (let step = 1; step <= 10; step += 1) {
      const at = (a, b) => Math.round(a + ((b - a) * step) / 10);
      await xdotool('mousemove', `${at(x + 80, target[0])}`, `${at(y + 80, target[1])}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    await xdotool('mouseup', '1');
    const imported = await until('the dropped file imported', () =>
      run("return document.querySelector('#capture-import-status > *')?.textContent ?? null"), 60_000);
    assert.equal(imported, `已导入: ${path.basename(second)}`);
    await until('its row', async () => (await rows()).length === before + 1, 20_000);
  } finally {
    dragger.kill();
  }
});

// The processes under `root` (its children, theirs, ...) whose name is `name`.
async function descendantsNamed(root, name) {
  const parents = new Map();
  const names = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const close = stat.lastIndexOf(')');
    if (close < 0) continue;
    names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
    parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
  }
  const under = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...names].filter(([pid, n]) => n === name && under(pid)).map(([pid]) => pid);
}

// Last: WebDriver's session ends with the page's process. The window loads
// its page again in a new web process, and the page asks the back end for the
// machine as it does on a start.
test('a web process that dies is replaced and the page comes back', async () => {
  const asked = () => window.log.text.split('bridge call detect_hardware settled: resolved').length - 1;
  const [program] = await descendantsNamed(window.driver.pid, 'lorvane');
  assert.ok(program, 'the window runs');
  // /proc cuts a process name to 15 characters.
  const [web] = await descendantsNamed(program, 'WebKitWebProces');
  assert.ok(web, 'the page has a web process');
  const before = asked();
  assert.ok(before >= 1, 'the page asked for the machine at its start');
  process.kill(web, 'SIGKILL');
  await until('the page loaded again', async () => /web process ended: it crashed; loading the page again/.test(window.log.text), 20_000);
  await until('the page asking for the machine again', async () => asked() > before, 30_000);
  const [again] = await descendantsNamed(program, 'WebKitWebProces');
  assert.ok(again && again !== web, 'a new web process');
});

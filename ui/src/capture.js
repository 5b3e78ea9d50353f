// The frame-rate capture section: pick a game (the list of what can be
// captured, each ready or with what it misses, kept current by the game events
// and by asking again while the section is on screen; or any process name), start and stop, the
// figures while it runs, and the result card with its charts. The history
// list below it is history.js. Nothing is asked of the back end until the
// section is first shown on screen. On Windows a hotkey starts and stops a
// capture from within the game; the section follows those captures too.
import { invoke, listen } from './bridge.js';
import { button, div, el } from './dom.js';
import { drawCaptureCharts } from './charts.js';
import { FIGURES, dateTime, duration, fps } from './format.js';
import { errorLine } from './errors.js';
import { setupHistory } from './history.js';
import { setupRuns } from './runs.js';
import { figureDetails, sensorTable } from './figures.js';
import { reportActions } from './report.js';
import { pictureAction } from './picture.js';
import { setupAutoCapture } from './auto_capture.js';

const POLL_MS = 500;
const REFRESH_MS = 3000;
const MAX_NOTE = 2000;

let ui;
let history;
let polling = null;
let autoCapture;
// Captures started, so a timed stop can tell its own capture from a later one.
let started = 0;

// Error lines: a known kind of the back end's text in Chinese with the text
// beneath. A launch option in the text (a line ending in %command%) gets a
// field to copy it from.
export function showError(prefix, error) {
  const line = errorLine(prefix, error);
  const option = `${error}`.match(/\S*MANGOHUD\S*=.*%command%/);
  if (option) {
    const field = el('input', 'launch-option');
    field.readOnly = true;
    field.value = option[0];
    const copy = button('复制', () => navigator.clipboard?.writeText(field.value), 'btn btn-small');
    const launch = div('launch-row');
    launch.append(field, copy);
    line.append(launch);
  }
  ui.errors.append(line);
}

function clearErrors() {
  ui.errors.replaceChildren();
}

// The back end says in English what keeps a process from being captured; the
// page says it in Chinese with the English beneath. Unknown texts keep a
// general Chinese line.
const MISSING = [
  [/^MangoHud is not loaded$/, () => '未加载 MangoHud'],
  [/^MangoHud has no control socket$/, () => 'MangoHud 未开启日志控制（没有控制套接字）'],
  [/^MangoHud has no log folder$/, () => 'MangoHud 没有日志文件夹'],
  [/^MangoHud's log folder (.*) does not exist$/, (m) => `MangoHud 的日志文件夹 ${m[1]} 不存在`],
  [/^MangoHud's config file is one Lorvane does not read$/, () => 'MangoHud 的配置文件无法读取'],
  [/^PresentMon\.exe is not in the bin\/ folder$/, () => 'bin/ 文件夹中没有 PresentMon.exe'],
];

export function missingText(missing) {
  for (const [pattern, text] of MISSING) {
    const match = `${missing}`.match(pattern);
    if (match) {
      return text(match);
    }
  }
  return '暂时无法采集';
}

// What the list offers, by process name (a capture is started by name; of
// two processes with one name the ready one is shown, as the start picks it).
let targets = new Map();

function targetLabel(target) {
  const name = target.process_name;
  const base = target.game_name && target.game_name !== name ? `${target.game_name} (${name})` : name;
  return `${base} · ${target.ready ? '就绪' : missingText(target.missing)}`;
}

function showTargets(list) {
  const next = new Map();
  for (const target of list) {
    const seen = next.get(target.process_name);
    if (target.process_name && (!seen || (target.ready && !seen.ready))) {
      next.set(target.process_name, target);
    }
  }
  targets = next;
  for (const option of [...ui.game.options]) {
    if (option.value && !targets.has(option.value)) {
      option.remove();
    }
  }
  for (const target of targets.values()) {
    let option = [...ui.game.options].find((o) => o.value === target.process_name);
    if (!option) {
      option = new Option('', target.process_name);
      ui.game.append(option);
    }
    option.textContent = targetLabel(target);
    option.title = target.missing ?? '';
  }
  showChoice();
}

function removeGame(processName) {
  targets.delete(processName);
  for (const option of [...ui.game.options]) {
    if (option.value && option.value === processName) {
      option.remove();
    }
  }
  showChoice();
}

// One query at a time; a call while one runs asks again once it is done, so a
// game that started meanwhile is not missed.
let refreshing = null;
let refreshAgain = false;
let targetsError = null;

async function loadTargets() {
  try {
    showTargets(await invoke('list_capture_targets', {}));
    targetsError = null;
  } catch (error) {
    // The periodic refresh says a lasting failure once, not every few seconds.
    if (`${error}` !== targetsError) {
      targetsError = `${error}`;
      showError('读取可采集的游戏失败: ', error);
    }
  }
}

function refreshGames() {
  if (refreshing) {
    refreshAgain = true;
    return refreshing;
  }
  refreshing = (async () => {
    do {
      refreshAgain = false;
      await loadTargets();
    } while (refreshAgain);
  })().finally(() => {
    refreshing = null;
  });
  return refreshing;
}

function chosenProcess() {
  return ui.process.value.trim() || ui.game.value;
}

// The start button names what it will capture; beneath the list, the chosen
// game's state.
function showChoice() {
  const name = chosenProcess();
  if (ui.stop.disabled) {
    ui.start.textContent = name ? `开始采集 ${name}` : '开始采集';
  }
  const target = ui.process.value.trim() ? null : targets.get(ui.game.value);
  if (!target) {
    ui.target.replaceChildren();
  } else if (target.ready) {
    ui.target.replaceChildren(div('target-ready', '就绪：可以开始采集'));
  } else {
    ui.target.replaceChildren(div('target-missing', missingText(target.missing)), div('target-original', target.missing));
  }
}

function setRunning(running) {
  if (!running) {
    autoCapture.captureEnded();
  }
  ui.start.disabled = running;
  ui.stop.disabled = !running;
  ui.status.classList.toggle('running', running);
  showChoice();
}

function showProgress(progress) {
  const recent = progress.recent_fps == null ? '' : ` · 最近 1 秒 ${fps(progress.recent_fps)} FPS`;
  ui.status.textContent = `采集中: ${duration(progress.elapsed_secs)} · ${progress.frames} 帧${recent}`;
}

async function poll() {
  try {
    const progress = await invoke('get_capture_progress', {});
    if (polling === null) {
      return; // stopped meanwhile: the stop shows the result
    }
    if (!progress.running) {
      polling = null;
      await showEnded(progress);
      return;
    }
    showProgress(progress);
  } catch (error) {
    if (polling === null) {
      return;
    }
    showError('读取进度失败: ', error);
  }
  polling = setTimeout(poll, POLL_MS);
}

function stopPolling() {
  clearTimeout(polling);
  polling = null;
}

// Answers whether the capture started. `processName` is the chosen one unless
// the automatic capture names its game (`auto`).
async function start(processName = chosenProcess(), auto = false) {
  if (!auto) {
    autoCapture.otherStarted();
  }
  clearErrors();
  if (!processName) {
    showError('', '请选择一个游戏或输入进程名');
    return false;
  }
  ui.start.disabled = true;
  ui.status.textContent = `正在启动 ${processName} 的采集...`;
  try {
    await invoke('start_fps_monitor', { processName });
    started += 1;
    setRunning(true);
    ui.status.textContent = `采集中: ${processName}`;
    stopPolling();
    polling = setTimeout(poll, POLL_MS);
    return true;
  } catch (error) {
    setRunning(false);
    ui.status.textContent = '采集未开始';
    showError('开始采集失败: ', error);
    return false;
  }
}

async function stop() {
  stopPolling();
  ui.stop.disabled = true;
  ui.status.textContent = '正在停止...';
  try {
    const stats = await invoke('stop_fps_monitor', {});
    setRunning(false);
    ui.status.textContent = '采集已结束';
    await showFinished(stats);
    return stats;
  } catch (error) {
    setRunning(false);
    ui.status.textContent = '采集已结束';
    showError('停止采集失败: ', error);
  }
}

// After a stop: the saved capture with its charts, or the figures alone
// when it was not saved (the save failed). A capture without frames is no
// result: the back end's text says why, in place of a card of zeros. What the
// back end says may be missing (frames lost at the stop) goes beside the result.
// The stop's answer says how the capture was saved.
async function showFinished(stats) {
  const warnings = stats.warnings ?? [];
  if (!stats.total_frames) {
    ui.result.replaceChildren(div('notice', stats.save_error || '没有采集到帧，未保存到历史'));
    showWarnings(warnings);
    await history.refresh();
    return;
  }
  if (stats.saved_id != null) {
    await openCapture(stats.saved_id);
    showWarnings(warnings);
    await history.refresh();
    return;
  }
  ui.result.replaceChildren(resultCard({ ...stats, game_name: stats.process_name }));
  showWarnings(warnings);
  if (stats.save_error) {
    showError('保存失败: ', stats.save_error);
  }
}

// The capture ended without a stop from this page: the game exited (the back
// end ended it and saved what it had), or another window or a cancel ended it.
// The saved capture is shown as after a stop, with why it ended.
async function showEnded(progress) {
  setRunning(false);
  ui.status.textContent = '采集已结束';
  if (progress.last_saved_id != null) {
    await openCapture(progress.last_saved_id);
    showWarnings(progress.last_warnings ?? []);
    if (progress.game_exited) {
      ui.result.prepend(errorLine('', progress.game_exited, 'notice game-exited'));
    }
  } else {
    if (progress.game_exited) {
      showError('采集已结束: ', progress.game_exited);
    }
    if (progress.last_save_error && progress.last_save_error !== progress.game_exited) {
      showError('保存失败: ', progress.last_save_error);
    }
  }
  await history.refresh();
}

function showWarnings(warnings) {
  for (const warning of warnings) {
    ui.result.append(errorLine('注意: ', warning, 'notice'));
  }
}

// A saved capture's note under its title, and a field to write or change it.
function noteBlock(capture) {
  const block = div('result-note-block');
  const show = () => {
    const text = div('result-note', capture.note ?? '');
    text.hidden = !capture.note;
    block.replaceChildren(text, button(capture.note ? '编辑备注' : '添加备注', edit, 'btn btn-small btn-secondary'));
  };
  const edit = () => {
    const field = el('textarea', 'note-edit');
    field.maxLength = MAX_NOTE;
    field.rows = 3;
    field.placeholder = '这次采集的备注：设置、场景、驱动……';
    field.setAttribute('aria-label', '采集备注');
    field.value = capture.note ?? '';
    let failure = null;
    const save = button('保存', async () => {
      try {
        capture.note = await invoke('set_capture_note', { id: capture.id, note: field.value });
        show();
      } catch (error) {
        failure?.remove();
        failure = errorLine('保存备注失败: ', error, 'error');
        block.append(failure);
      }
    }, 'btn btn-small');
    const actions = div('note-actions');
    actions.append(save, button('取消', show, 'btn btn-small btn-secondary'));
    block.replaceChildren(field, actions);
    field.focus();
  };
  show();
  return block;
}

export function resultCard(capture) {
  const box = div('card result-card');
  box.append(div('result-title', capture.game_name || capture.process_name));
  if (capture.label) {
    box.append(div('result-name', capture.label));
  }
  if (capture.id != null) {
    box.append(noteBlock(capture));
  }
  const meta = [capture.process_name, capture.source, capture.started_at_ms && dateTime(capture.started_at_ms)];
  box.append(div('result-meta', meta.filter(Boolean).join(' · ')));
  const figures = div('figures');
  for (const [label, key, text] of FIGURES) {
    const figure = div('figure');
    figure.append(el('span', 'label', label), el('span', 'value', text(capture[key])));
    figures.append(figure);
  }
  box.append(figures);
  if (capture.figures) {
    box.append(figureDetails(capture.figures));
  }
  if (capture.sensors?.length) {
    box.append(sensorTable(capture.sensors));
  }
  if (capture.hardware) {
    const { cpu, gpu, ram, os } = capture.hardware;
    box.append(div('result-meta', [cpu, gpu, ram, os].filter(Boolean).join(' · ')));
  }
  // Only a saved capture has a report: the back end writes it from the history.
  if (capture.id != null) {
    box.append(reportActions([capture.id]));
  }
  // The card with the charts shown beside it, as one picture.
  const stamp = capture.started_at_ms ? new Date(capture.started_at_ms).toISOString().slice(0, 19).replace(/[T:]/g, '-') : 'capture';
  box.append(pictureAction(() => box, () => box.parentElement?.querySelector(':scope > .charts'),
    () => `lorvane-${capture.process_name || 'capture'}-${stamp}.png`));
  return box;
}

// Shows a saved capture: its card and both charts.
export async function openCapture(id) {
  try {
    const capture = await invoke('get_capture', { id });
    const charts = div('charts');
    ui.result.replaceChildren(resultCard(capture), charts);
    drawCaptureCharts(charts, capture, capture.game_name);
  } catch (error) {
    showError('打开采集失败: ', error);
  }
}

// A capture the hotkey started is followed like one of the page's own; one
// it stopped is shown by the poll that notices the end.
function onHotkey({ action, ok, process_name: name, error }) {
  if (!ok) {
    showError(action === 'stop' ? '快捷键停止采集失败: ' : '快捷键开始采集失败: ', error);
    return;
  }
  if (action === 'start') {
    started += 1;
    autoCapture.otherStarted();
    clearErrors();
    setRunning(true);
    ui.status.textContent = `采集中: ${name}`;
  }
  stopPolling();
  polling = setTimeout(poll, action === 'start' ? POLL_MS : 0);
}

function showHotkey({ key, registered, error }) {
  ui.hotkey.value = key;
  const status = registered ? `在游戏中按 ${key} 开始或停止采集检测到的游戏` : `采集快捷键 ${key} 不可用`;
  ui.hotkeyStatus.replaceChildren(div('', status));
  if (error) {
    ui.hotkeyStatus.append(errorLine('注意: ', error, 'notice'));
  }
  ui.hotkeyStatus.hidden = false;
}

// Only the Windows window has the hotkey; elsewhere the command is missing and the row stays hidden.
async function setupHotkey() {
  try {
    showHotkey(await invoke('get_capture_hotkey', {}));
    ui.hotkeyRow.hidden = false;
  } catch {
    ui.hotkeyRow.hidden = true;
  }
}

async function setHotkey() {
  try {
    showHotkey(await invoke('set_capture_hotkey', { key: ui.hotkey.value }));
  } catch (error) {
    ui.hotkeyStatus.append(errorLine('设置快捷键失败: ', error, 'notice'));
    ui.hotkeyStatus.hidden = false;
  }
}

async function firstShown() {
  sectionShown = true;
  await setupHotkey();
  await autoCapture.load();
  await refreshGames();
  await history.refresh();
  try {
    const progress = await invoke('get_capture_progress', {});
    if (progress.running) {
      setRunning(true);
      showProgress(progress);
      polling = setTimeout(poll, POLL_MS);
    }
  } catch (error) {
    showError('读取进度失败: ', error);
  }
}

// Calls `callback` once the section is first on screen; `sectionVisible` follows it
// on and off screen from then on.
let sectionShown = false;
let sectionVisible = false;

function whenShown(section, callback) {
  if (!('IntersectionObserver' in window)) {
    sectionVisible = true;
    callback();
    return;
  }
  const observer = new IntersectionObserver((entries) => {
    sectionVisible = entries.at(-1).isIntersecting;
    if (sectionVisible && !sectionShown) {
      callback();
    }
  });
  observer.observe(section);
}

// While the section is on screen the list is asked again every few seconds:
// games started outside Lorvane's notice (no game event) show up too.
function refreshWhileVisible() {
  if (sectionShown && sectionVisible && !document.hidden) {
    refreshGames();
  }
}

export function setupCapture(section) {
  const byId = (id) => section.querySelector(`#${id}`);
  ui = {
    game: byId('capture-game'),
    process: byId('capture-process'),
    start: byId('capture-start'),
    stop: byId('capture-stop'),
    status: byId('capture-status'),
    errors: byId('capture-errors'),
    result: byId('capture-result'),
    target: byId('capture-target'),
    hotkeyRow: byId('capture-hotkey-row'),
    hotkey: byId('capture-hotkey'),
    hotkeyStatus: byId('capture-hotkey-status'),
  };
  history = setupHistory(section, { openCapture, showError, clearErrors });
  setupRuns(section, { start: () => start(), stop, chosenProcess, showSet: history.showSet });
  autoCapture = setupAutoCapture(section, {
    start,
    stop,
    // Starting, capturing, or a run plan under way (between its passes too).
    busy: () => ui.start.disabled || !byId('run-stop').disabled,
    captureCount: () => started,
  });
  byId('capture-refresh').addEventListener('click', refreshGames);
  ui.start.addEventListener('click', () => start());
  ui.stop.addEventListener('click', stop);
  byId('capture-hotkey-set').addEventListener('click', setHotkey);
  listen('capture-hotkey', ({ payload }) => onHotkey(payload));
  // One choice at a time: typing a name clears the list's, choosing clears the text.
  ui.process.addEventListener('input', () => {
    if (ui.process.value.trim()) {
      ui.game.value = '';
    }
    showChoice();
  });
  ui.game.addEventListener('change', () => {
    if (ui.game.value) {
      ui.process.value = '';
    }
    showChoice();
  });
  // The events say a game came or went; the list asks what can be captured now.
  listen('game-detected', ({ payload }) => {
    autoCapture.onDetected(payload);
    if (sectionShown) {
      refreshGames();
    }
  });
  listen('game-exited', ({ payload }) => {
    autoCapture.onExited(payload);
    removeGame(payload);
    if (sectionShown) {
      refreshGames();
    }
  });
  whenShown(section, firstShown);
  setInterval(refreshWhileVisible, REFRESH_MS);
}

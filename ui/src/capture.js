// The frame-rate capture section: pick a game (the running-games list, kept
// current by the game events, or any process name), start and stop, the
// figures while it runs, and the result card with its charts. The history
// list below it is history.js. Nothing is asked of the back end until the
// section is first shown on screen.
import { invoke, listen } from './bridge.js';
import { button, div, el } from './dom.js';
import { drawCaptureCharts } from './charts.js';
import { FIGURES, dateTime, duration, fps } from './format.js';
import { setupHistory } from './history.js';

const POLL_MS = 500;

let ui;
let history;
let polling = null;

// Error lines: the back end's text, as text. A launch option in the text
// (a line ending in %command%) gets a field to copy it from.
export function showError(prefix, error) {
  const line = div('error', `${prefix}${error}`);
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

function addGame(game) {
  const name = game.process_name;
  if (!name || [...ui.game.options].some((o) => o.value === name)) {
    return;
  }
  const label = game.game_name && game.game_name !== name ? `${game.game_name} (${name})` : name;
  ui.game.append(new Option(label, name));
}

function removeGame(processName) {
  for (const option of [...ui.game.options]) {
    if (option.value && option.value === processName) {
      option.remove();
    }
  }
}

async function refreshGames() {
  try {
    const games = await invoke('scan_running_games', {});
    const running = new Set(games.map((g) => g.process_name));
    [...ui.game.options].filter((o) => o.value && !running.has(o.value)).forEach((o) => o.remove());
    games.forEach(addGame);
  } catch (error) {
    showError('扫描游戏失败: ', error);
  }
}

function chosenProcess() {
  return ui.process.value.trim() || ui.game.value;
}

function setRunning(running) {
  ui.start.disabled = running;
  ui.stop.disabled = !running;
  ui.status.classList.toggle('running', running);
}

function showProgress(progress) {
  const recent = progress.recent_fps == null ? '' : ` · 最近 1 秒 ${fps(progress.recent_fps)} FPS`;
  ui.status.textContent = `采集中: ${duration(progress.elapsed_secs)} · ${progress.frames} 帧${recent}`;
}

async function poll() {
  try {
    const progress = await invoke('get_capture_progress', {});
    if (!progress.running) {
      return;
    }
    showProgress(progress);
  } catch (error) {
    showError('读取进度失败: ', error);
  }
  polling = setTimeout(poll, POLL_MS);
}

function stopPolling() {
  clearTimeout(polling);
  polling = null;
}

async function start() {
  const processName = chosenProcess();
  clearErrors();
  if (!processName) {
    showError('', '请选择一个游戏或输入进程名');
    return;
  }
  ui.start.disabled = true;
  ui.status.textContent = `正在启动 ${processName} 的采集...`;
  try {
    await invoke('start_fps_monitor', { processName });
    setRunning(true);
    ui.status.textContent = `采集中: ${processName}`;
    stopPolling();
    polling = setTimeout(poll, POLL_MS);
  } catch (error) {
    setRunning(false);
    ui.status.textContent = '采集未开始';
    showError('开始采集失败: ', error);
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

function showWarnings(warnings) {
  for (const warning of warnings) {
    ui.result.append(div('notice', `注意: ${warning}`));
  }
}

export function resultCard(capture) {
  const box = div('card result-card');
  box.append(div('result-title', capture.game_name || capture.process_name));
  const meta = [capture.process_name, capture.source, capture.started_at_ms && dateTime(capture.started_at_ms)];
  box.append(div('result-meta', meta.filter(Boolean).join(' · ')));
  const figures = div('figures');
  for (const [label, key, text] of FIGURES) {
    const figure = div('figure');
    figure.append(el('span', 'label', label), el('span', 'value', text(capture[key])));
    figures.append(figure);
  }
  box.append(figures);
  if (capture.hardware) {
    const { cpu, gpu, ram, os } = capture.hardware;
    box.append(div('result-meta', [cpu, gpu, ram, os].filter(Boolean).join(' · ')));
  }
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

async function firstShown() {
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

function whenShown(section, callback) {
  if (!('IntersectionObserver' in window)) {
    callback();
    return;
  }
  const observer = new IntersectionObserver((entries) => {
    if (entries.some((e) => e.isIntersecting)) {
      observer.disconnect();
      callback();
    }
  });
  observer.observe(section);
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
  };
  history = setupHistory(section, { openCapture, showError, clearErrors });
  byId('capture-refresh').addEventListener('click', refreshGames);
  ui.start.addEventListener('click', start);
  ui.stop.addEventListener('click', stop);
  listen('game-detected', ({ payload }) => addGame(payload ?? {}));
  listen('game-exited', ({ payload }) => removeGame(payload));
  whenShown(section, firstShown);
}

// The main page: hardware cards (automatically half a second after loading,
// and on demand), running games (on demand), and the frame-rate capture
// section below them (capture.js). The hardware answer also names the
// platform for the badge and the FPS note (platform.js). Every value goes in
// as text.
import { invoke } from './bridge.js';
import { card, div, row } from './dom.js';
import { setupCapture } from './capture.js';
import { errorLine } from './errors.js';
import { platformUnknown, setupPlatformNote, showPlatform } from './platform.js';

function hardwareCards(info) {
  const gpuRows = [];
  info.gpus.forEach((gpu) => {
    gpuRows.push(
      row('GPU', gpu.name),
      row('显存', gpu.vram_gb > 0 ? `${gpu.vram_gb} GB` : 'N/A'),
      row('分辨率', gpu.resolution),
    );
  });
  return [
    card(row('平台', info.platform.toUpperCase()), row('操作系统', info.os)),
    card(
      row('CPU', info.cpu.name),
      row('核心/线程', `${info.cpu.cores}C / ${info.cpu.threads}T`),
      row('架构', info.cpu.arch),
    ),
    // A machine without a display adapter still gets its card, saying so.
    gpuRows.length > 0 ? card(...gpuRows) : div('card', '未检测到显卡'),
    card(row('内存', `${info.ram.total_gb} GB`), row('已用', `${info.ram.used_gb} GB`)),
  ];
}

function gameCards(games) {
  if (games.length === 0) {
    const empty = div('card', '未检测到运行中的游戏');
    empty.style.textAlign = 'center';
    empty.style.color = '#64748b';
    return [empty];
  }
  return games.map((game) =>
    card(
      row('游戏名称', game.game_name || game.process_name),
      row('进程名', game.process_name),
      row('PID', game.pid),
      row('来源', game.source),
    ),
  );
}

async function fill(containerId, busyText, command, render, errorPrefix) {
  const container = document.getElementById(containerId);
  container.replaceChildren(div('loading', busyText));
  try {
    const result = await invoke(command, {});
    container.replaceChildren(...render(result));
    return result;
  } catch (error) {
    container.replaceChildren(errorLine(errorPrefix, error));
    return null;
  }
}

async function detectHardware() {
  const info = await fill('hardware-info', '检测中...', 'detect_hardware', hardwareCards, '检测失败: ');
  if (info) {
    showPlatform(info.platform);
  } else {
    platformUnknown();
  }
}

async function scanGames() {
  await fill('games-info', '扫描中...', 'scan_running_games', gameCards, '扫描失败: ');
}

// Handlers attached here, none inline in the page: the content policy allows no inline code.
document.getElementById('hardware-detect').addEventListener('click', detectHardware);
document.getElementById('games-scan').addEventListener('click', scanGames);
setupPlatformNote();
setTimeout(detectHardware, 500);
setupCapture(document.getElementById('capture-section'));

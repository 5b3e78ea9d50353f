// Texts for figures, dates and durations in the capture section.

export function fps(value) {
  return Number.isFinite(value) ? value.toFixed(1) : '—';
}

// A duration in seconds: tenths under a minute ("45.2 秒"), whole seconds
// from there on ("10 分 1 秒", "1 小时 0 分 5 秒"), as "601.1 秒" reads badly.
export function duration(value) {
  if (!Number.isFinite(value)) {
    return '—';
  }
  if (Math.round(value * 10) < 600) {
    return `${value.toFixed(1)} 秒`;
  }
  const total = Math.round(value);
  const [hours, minutes, secs] = [Math.floor(total / 3600), Math.floor(total / 60) % 60, total % 60];
  return hours > 0 ? `${hours} 小时 ${minutes} 分 ${secs} 秒` : `${minutes} 分 ${secs} 秒`;
}

const two = (n) => String(n).padStart(2, '0');

// Local date and time, "2026-12-16 09:05:07".
export function dateTime(unixMs) {
  const d = new Date(unixMs);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(
    d.getMinutes(),
  )}:${two(d.getSeconds())}`;
}

// What tells one capture from another in a comparison: the name the user
// gave it and the game, then when it started ("第二次 (vkcube) · 2026-12-16 09:05:07").
export function captureTitle(capture) {
  const game = capture.game_name || capture.process_name;
  const name = capture.label ? `${capture.label} (${game})` : game;
  return `${name} · ${dateTime(capture.started_at_ms)}`;
}

// The difference of `b` from `a` in percent, signed: "+12.5%".
export function percentChange(a, b) {
  if (!Number.isFinite(a) || !Number.isFinite(b) || a === 0) {
    return '—';
  }
  const change = ((b - a) / a) * 100;
  return `${change > 0 ? '+' : ''}${change.toFixed(1)}%`;
}

// The figures of a result card, in order: label, key, text of the value.
export const FIGURES = [
  ['平均帧率', 'avg_fps', fps],
  ['1% Low', 'fps_1_low', fps],
  ['0.1% Low', 'fps_01_low', fps],
  ['最低帧率', 'min_fps', fps],
  ['最高帧率', 'max_fps', fps],
  ['帧数', 'total_frames', (v) => `${v}`],
  ['时长', 'duration_secs', duration],
];

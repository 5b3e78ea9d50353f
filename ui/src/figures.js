// The figures beyond the five, each with one sentence on what it is and,
// where the user's other tool shows a figure of that name differently, why.
// The back end computes them (get_capture's "figures"); the page only words them.
import { div, el } from './dom.js';
import { fps } from './format.js';

const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(2)} ms` : '—');
const pct = (value) => (Number.isFinite(value) ? `${value.toFixed(1)}%` : '—');

export const PERCENTILES = [
  ['P50', 'p50'],
  ['P90', 'p90'],
  ['P95', 'p95'],
  ['P99', 'p99'],
  ['P99.9', 'p99_9'],
];

// What the five figures above the details mean, said once under them.
export const FIVE_NOTE =
  '平均帧率 = 帧数 ÷ 总时间。MangoHud 0.6 的摘要把每帧的 FPS 直接平均，慢帧权重偏小，数值会更高。' +
  '1% Low / 0.1% Low = 1000 ÷ 第 99 / 99.9 百分位帧时间（与 PresentMon 的定义相同）。';

// [label, key, text of the value, the sentence]
export const DETAILS = [
  ['1% Low 平均', 'low_1_avg_fps', fps, '最慢 1% 帧的平均帧时间换算成的帧率（CapFrameX 叫 “1% low average”），通常比上面的 1% Low 更低。'],
  ['0.1% Low 平均', 'low_01_avg_fps', fps, '最慢 0.1% 帧的平均帧时间换算成的帧率。'],
  ['帧时间标准差', 'frame_time_sd_ms', ms, '帧时间离平均值有多分散；越小越平稳。CapFrameX 的“自适应标准差”改以移动平均为准，数值会更小。'],
  ['卡顿帧', 'stutter_count_pct', pct, '比它前面 30 帧的平均帧时间长 2.5 倍以上的帧所占的比例。'],
  ['卡顿时间', 'stutter_time_pct', pct, '这些卡顿帧占总时间的比例。CapFrameX 也用 2.5 倍，但它的移动平均取的帧数随平均帧时间而变（约 25–60 帧）。'],
  ['低于 60 FPS 的时间', 'below_60_fps_time_pct', pct, '帧时间超过 16.7 ms 的帧占总时间的比例。'],
  ['低于 30 FPS 的时间', 'below_30_fps_time_pct', pct, '帧时间超过 33.3 ms 的帧占总时间的比例（CapFrameX 的“低帧率时间”用 25 FPS 并除去卡顿帧）。'],
  ['帧间变化 > 4 ms', 'variation_over_4ms_pct', pct, '相邻两帧的帧时间相差超过 4 ms 的比例；相差越大，越能感到不连贯。'],
  ['帧间变化 > 8 ms', 'variation_over_8ms_pct', pct, '相邻两帧相差超过 8 ms 的比例。'],
];

// The percentile table and the detail cards of one capture; nothing when the
// answer carries no figures.
export function figureDetails(figures) {
  const box = div('figure-details');
  if (!figures) {
    return box;
  }
  box.append(div('figure-note', FIVE_NOTE));
  const table = el('table', 'percentile-table');
  const head = el('tr');
  head.append(el('th', '', '帧时间百分位'), ...PERCENTILES.map(([label]) => el('th', '', label)));
  const times = el('tr');
  times.append(el('td', '', '帧时间'), ...PERCENTILES.map(([, key]) => el('td', '', ms(figures[`${key}_ms`]))));
  const rates = el('tr');
  rates.append(el('td', '', '帧率'), ...PERCENTILES.map(([, key]) => el('td', '', fps(figures[`${key}_fps`]))));
  table.append(head, times, rates);
  box.append(table, div('figure-note', 'P99 = 99% 的帧都比它快。CapFrameX 的 “P1 FPS” 取每帧 FPS 的 1% 分位，数值与这里第 99 百分位的帧率相近。'));
  const cards = div('figures detail-figures');
  for (const [label, key, text, note] of DETAILS) {
    const figure = div('figure');
    figure.append(el('span', 'label', label), el('span', 'value', text(figures[key])), el('span', 'figure-note', note));
    cards.append(figure);
  }
  box.append(cards);
  return box;
}

// Rows for the comparison table: [label, value of a capture, text]. Higher is
// better for the rates, lower for the rest.
export const COMPARED = [
  ['1% Low 平均', (c) => c.figures?.low_1_avg_fps, fps, 'higher'],
  ['P99 帧时间', (c) => c.figures?.p99_ms, ms, 'lower'],
  ['帧时间标准差', (c) => c.figures?.frame_time_sd_ms, ms, 'lower'],
  ['卡顿时间', (c) => c.figures?.stutter_time_pct, pct, 'lower'],
  ['低于 60 FPS 的时间', (c) => c.figures?.below_60_fps_time_pct, pct, 'lower'],
];

// The machine's readings beside the frames, by the keys the back end gives them
// (the same for MangoHud logs and PresentMon's telemetry columns).
const SENSOR_NAMES = {
  cpu_load: 'CPU 占用',
  cpu_power: 'CPU 功耗',
  cpu_temp: 'CPU 温度',
  cpu_mhz: 'CPU 频率',
  gpu_load: 'GPU 占用',
  gpu_temp: 'GPU 温度',
  gpu_core_clock: 'GPU 核心频率',
  gpu_mem_clock: 'GPU 显存频率',
  gpu_vram_used: '显存占用',
  gpu_power: 'GPU 功耗',
  gpu_mem_temp: '显存温度',
  gpu_mem_power: '显存功耗',
  ram_used: '内存占用',
  swap_used: '交换空间占用',
  process_rss: '游戏进程内存',
};

export function sensorName(sensor) {
  return `${SENSOR_NAMES[sensor.key] ?? sensor.key} (${sensor.unit})`;
}

const reading = (value, unit) => {
  if (!Number.isFinite(value)) return '—';
  return value.toFixed(unit === 'GiB' ? 2 : Math.abs(value) < 100 ? 1 : 0);
};

// Average and peak of each sensor the capture has; nothing without sensors.
export function sensorTable(sensors) {
  const box = div('sensor-details');
  if (!sensors?.length) {
    return box;
  }
  const table = el('table', 'percentile-table sensor-table');
  const head = el('tr');
  head.append(el('th', '', '传感器'), el('th', '', '平均'), el('th', '', '峰值'));
  table.append(head);
  for (const sensor of sensors) {
    const line = el('tr');
    line.append(
      el('td', '', sensorName(sensor)),
      el('td', '', reading(sensor.average, sensor.unit)),
      el('td', '', reading(sensor.peak, sensor.unit)),
    );
    table.append(line);
  }
  box.append(
    table,
    div('figure-note', '平均按每个读数持续的时间加权；峰值是记录到的最大读数。传感器约每 0.5 秒刷新一次，可在帧时间图上叠加显示。'),
  );
  return box;
}

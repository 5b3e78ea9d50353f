// The capture charts, drawn with uPlot: frame time (ms) and frame rate (FPS)
// over the capture's time, for one capture or two on top of each other.
// The back end sends each capture's series ready to draw (get_capture's
// "chart": every frame of a short capture; of a long one each stretch's
// shortest and longest frame), so every spike shows however long the capture
// was, and the page reduces nothing itself.
import uPlot from 'uplot';
import uplotStyle from 'uplot/dist/uPlot.min.css';
import { div, el } from './dom.js';
import { sensorName } from './figures.js';

// One a capture, up to the eight a comparison holds.
export const COLOURS = ['#3b82f6', '#f59e0b', '#22c55e', '#e879f9', '#f87171', '#38bdf8', '#facc15', '#a78bfa'];
const AXIS = { stroke: '#94a3b8', grid: { stroke: '#1e293b', width: 1 }, ticks: { stroke: '#1e293b', width: 1 } };

// uPlot's own style sheet, linked on first use (the build gives its address).
let styled = false;
function addStyle() {
  if (!styled) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = uplotStyle;
    document.head.append(link);
    styled = true;
  }
}

// The series a capture is drawn from: seconds at each point's frame end, and that frame's time in ms.
export function chartSeries(capture) {
  return { t: capture.chart.t, ms: capture.chart.ms };
}

function toFps(ms) {
  return Array.from(ms, (value) => (value == null ? null : 1000 / value));
}

const shown = (digits) => (u, value) => (value == null ? '—' : value.toFixed(digits));

// `x`: the horizontal axis's label and digits; `extra`: series drawn after
// the captures' (the stutter marks); `sensor`: a last series on a scale and
// axis of its own, on the right.
function plot(container, title, unit, data, labels, { x = { label: '时间 (s)', digits: 2 }, paths, extra = [], sensor } = {}) {
  const block = div('chart-block');
  const area = div('chart');
  block.append(div('chart-title', title), area);
  container.append(block);
  const fit = () => Math.max(320, (container.clientWidth || 940) - 10);
  const options = {
    width: fit(),
    height: 200,
    scales: { x: { time: false } },
    legend: { live: true },
    series: [
      { label: x.label, value: shown(x.digits) },
      ...labels.map((label, i) => ({
        label,
        stroke: COLOURS[i],
        width: 1,
        spanGaps: true,
        points: { show: false },
        value: shown(1),
        ...(paths ? { paths } : {}),
      })),
      ...extra,
      ...(sensor ? [{ ...SENSOR_LINE, label: sensor.label }] : []),
    ],
    axes: [
      { ...AXIS, label: x.label, labelSize: 20 },
      { ...AXIS, label: unit, labelSize: 20, size: 56 },
      ...(sensor ? [{ ...AXIS, scale: 'sensor', side: 1, grid: { show: false }, label: sensor.unit, labelSize: 20, size: 56 }] : []),
    ],
  };
  const chart = new uPlot(options, data, area);
  area.uplot = chart; // kept for inspection (tests, benchmarks)
  // The width follows the page's: a narrower window, or the scroll bar that
  // appears once the charts make the page tall, would cut the right edge off.
  if ('ResizeObserver' in window) {
    new ResizeObserver(() => {
      if (container.isConnected && fit() !== chart.width) chart.setSize({ width: fit(), height: chart.height });
    }).observe(container);
  }
  return chart;
}

// The stutter frames as red points on the frame-time chart, off the line.
const STUTTER_MARKS = {
  label: '卡顿帧',
  stroke: '#ef4444',
  fill: '#ef4444',
  paths: () => null,
  points: { show: true, size: 6 },
  value: shown(1),
};

// A sensor holds its reading until the next change: drawn in steps.
const SENSOR_LINE = {
  scale: 'sensor',
  stroke: '#22c55e',
  width: 1.5,
  spanGaps: true,
  points: { show: false },
  paths: uPlot.paths.stepped({ align: 1 }),
  value: shown(2),
};

const CURVE_X = { label: '百分位 (%)', digits: 1 };
const DISTRIBUTION_X = { label: '帧时间 (ms)', digits: 1 };
const stepped = () => uPlot.paths.stepped({ align: 1 });

// A capture's distribution as [bin starts, shares]; one more point closes the last bin.
function distribution(capture) {
  const d = capture.shape?.distribution;
  if (!d || !d.share.length) return [[], []];
  const starts = d.share.map((_, i) => d.first_ms + i * d.bin_ms);
  return [[...starts, d.first_ms + d.share.length * d.bin_ms], [...d.share, null]];
}

function shapeCharts(container, captures, labels) {
  const withShape = captures.filter((c) => c.shape);
  if (withShape.length !== captures.length) return [];
  const curve = captures[0].shape.curve.percent;
  const comparing = captures.length > 1 ? '对比' : '';
  return [
    plot(container, `帧时间百分位曲线${comparing} (ms)`, 'ms', [curve, ...captures.map((c) => c.shape.curve.ms)], labels, { x: CURVE_X }),
    plot(container, `帧时间分布${comparing} (帧数 %)`, '%', uPlot.join(captures.map(distribution)), labels, {
      x: DISTRIBUTION_X,
      paths: stepped(),
    }),
  ];
}

// The sensor the user last chose to see beside the frame times, kept from one capture to the next.
let chosenSensor = '';

// The frame-time chart with its stutters marked and, when one is chosen, a sensor's line.
function frameTimeChart(container, capture, label, sensor) {
  const { t, ms } = chartSeries(capture);
  const stutters = capture.shape?.stutters;
  const parts = [[Array.from(t), Array.from(ms)]];
  const extra = [];
  if (stutters?.t.length) {
    parts.push([stutters.t, stutters.ms]);
    extra.push(STUTTER_MARKS);
  }
  if (sensor) {
    parts.push([sensor.points.map((p) => p[0]), sensor.points.map((p) => p[1])]);
  }
  const data = parts.length > 1 ? uPlot.join(parts) : [t, ms];
  return plot(container, '帧时间 (ms)', 'ms', data, [label], {
    extra,
    sensor: sensor && { label: sensorName(sensor), unit: sensor.unit },
  });
}

// Which sensor, if any, the frame-time chart shows: redraws that chart alone.
function sensorPicker(capture, onPick) {
  const box = div('sensor-pick');
  const select = el('select', 'sensor-select');
  select.append(new Option('不叠加传感器', ''));
  for (const sensor of capture.sensors) {
    select.append(new Option(sensorName(sensor), sensor.key));
  }
  select.value = capture.sensors.some((s) => s.key === chosenSensor) ? chosenSensor : '';
  select.addEventListener('change', () => {
    chosenSensor = select.value;
    onPick(capture.sensors.find((s) => s.key === select.value));
  });
  box.append(el('span', 'label', '帧时间图叠加: '), select);
  return { box, chosen: capture.sensors.find((s) => s.key === select.value) };
}

// The charts of one capture into `container` (emptied first): frame time with
// its stutters marked (and a sensor the user picks), frame rate, the
// percentile curve and the distribution.
export function drawCaptureCharts(container, capture, label = '本次采集') {
  addStyle();
  container.replaceChildren();
  const { t, ms } = chartSeries(capture);
  const frameTimeBox = div('frame-time-chart');
  let chosen;
  if (capture.sensors?.length) {
    const picker = sensorPicker(capture, (sensor) => {
      frameTimeBox.replaceChildren();
      charts[0].destroy();
      charts[0] = frameTimeChart(frameTimeBox, capture, label, sensor);
    });
    container.append(picker.box);
    chosen = picker.chosen;
  }
  container.append(frameTimeBox);
  const charts = [
    frameTimeChart(frameTimeBox, capture, label, chosen),
    plot(container, '帧率 (FPS)', 'FPS', [t, toFps(ms)], [label]),
    ...shapeCharts(container, [capture], [label]),
  ];
  return charts;
}

// Captures (two to eight) on shared charts: their times joined, each series
// drawn on its own times (gaps spanned).
export function drawComparisonCharts(container, captures, labels) {
  addStyle();
  container.replaceChildren();
  const joined = uPlot.join(captures.map((capture) => {
    const { t, ms } = chartSeries(capture);
    return [Array.from(t), Array.from(ms)];
  }));
  return [
    plot(container, '帧时间对比 (ms)', 'ms', joined, labels),
    plot(container, '帧率对比 (FPS)', 'FPS', [joined[0], ...joined.slice(1).map(toFps)], labels),
    ...shapeCharts(container, captures, labels),
  ];
}

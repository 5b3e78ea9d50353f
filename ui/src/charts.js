// The capture charts, drawn with uPlot: frame time (ms) and frame rate (FPS)
// over the capture's time, for one capture or two on top of each other.
// The back end sends each capture's series ready to draw (get_capture's
// "chart": every frame of a short capture; of a long one each stretch's
// shortest and longest frame), so every spike shows however long the capture
// was, and the page reduces nothing itself.
import uPlot from 'uplot';
import uplotStyle from 'uplot/dist/uPlot.min.css';
import { div } from './dom.js';

const COLOURS = ['#3b82f6', '#f59e0b'];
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
// the captures' (the stutter marks).
function plot(container, title, unit, data, labels, { x = { label: '时间 (s)', digits: 2 }, paths, extra = [] } = {}) {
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
    ],
    axes: [
      { ...AXIS, label: x.label, labelSize: 20 },
      { ...AXIS, label: unit, labelSize: 20, size: 56 },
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

// The charts of one capture into `container` (emptied first): frame time with
// its stutters marked, frame rate, the percentile curve and the distribution.
export function drawCaptureCharts(container, capture, label = '本次采集') {
  addStyle();
  container.replaceChildren();
  const { t, ms } = chartSeries(capture);
  const stutters = capture.shape?.stutters;
  const frameTime = stutters?.t.length
    ? plot(container, '帧时间 (ms)', 'ms', uPlot.join([[Array.from(t), Array.from(ms)], [stutters.t, stutters.ms]]), [label], {
        extra: [STUTTER_MARKS],
      })
    : plot(container, '帧时间 (ms)', 'ms', [t, ms], [label]);
  return [frameTime, plot(container, '帧率 (FPS)', 'FPS', [t, toFps(ms)], [label]), ...shapeCharts(container, [capture], [label])];
}

// Two captures on shared charts: their times joined, each series drawn on
// its own times (gaps spanned).
export function drawComparisonCharts(container, first, second, labels) {
  addStyle();
  container.replaceChildren();
  const a = chartSeries(first);
  const b = chartSeries(second);
  const joined = uPlot.join([
    [Array.from(a.t), Array.from(a.ms)],
    [Array.from(b.t), Array.from(b.ms)],
  ]);
  return [
    plot(container, '帧时间对比 (ms)', 'ms', joined, labels),
    plot(container, '帧率对比 (FPS)', 'FPS', [joined[0], toFps(joined[1]), toFps(joined[2])], labels),
    ...shapeCharts(container, [first, second], labels),
  ];
}

// The built page drawing a 1,000,000-frame capture in headless Debian
// chromium: both charts from the frames themselves, and from the reduced
// series the back end sends along for long captures. Prints "measure<TAB>value<TAB>unit" lines,
// medians of RUNS runs.
// usage: node chart_page.mjs PAGE_DIST [RUNS]
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const { chromium } = require(path.join(root, 'tests/page/node_modules/playwright-core'));
const { serve } = await import(path.join(root, 'tests/page/serve.mjs'));

const [dist, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 5);
const site = await serve(path.resolve(dist));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { lorvane: { postMessage: async () => JSON.stringify({ ok: false, error: 'none' }) } } };
  });
  await page.goto(site.origin + '/');
  // In the page: a capture of a million frames with a spike every 10,007,
  // drawn from its frames (the page reduces them) and from the reduced series
  // the back end sends along for long captures.
  const figures = await page.evaluate(async (count) => {
    const { drawCaptureCharts, reduceSeries } = await import(document.querySelector('script[type="module"]').src);
    const frames = new Float64Array(1_000_000);
    for (let i = 0; i < frames.length; i += 1) frames[i] = i % 10_007 === 0 ? 120 : 6 + (i % 13) * 0.5;
    const chart = reduceSeries(frames);
    const container = document.createElement('div');
    container.style.width = '940px';
    document.body.append(container);
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const time = async (capture) => {
      const times = [];
      for (let run = 0; run < count; run += 1) {
        const start = performance.now();
        drawCaptureCharts(container, capture);
        await new Promise((resolve) => requestAnimationFrame(resolve)); // drawn and on screen
        times.push(performance.now() - start);
      }
      return median(times);
    };
    return {
      raw: await time({ frame_times: frames, chart: null }),
      reduced: await time({ frame_times: frames, chart }),
    };
  }, runs);
  console.log(`page: both charts of 1,000,000 frames, from the frames\t${figures.raw.toFixed(1)}\tms`);
  console.log(`page: both charts of 1,000,000 frames, back end's series\t${figures.reduced.toFixed(1)}\tms`);
} finally {
  await browser.close();
  site.server.close();
}

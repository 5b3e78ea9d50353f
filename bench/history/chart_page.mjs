// The built page drawing a 1,000,000-frame capture in headless Debian
// chromium: both charts from the series the back end sends for it (8,000
// points: each stretch's shortest and longest frame). Prints
// "measure<TAB>value<TAB>unit" lines, medians of RUNS runs.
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
  // In the page: the series of a million frames of 6-12 ms with a 120 ms spike
  // now and then, as the back end reduces it (a low and a high point for each
  // of its 4,000 stretches of 250 frames).
  const figures = await page.evaluate(async (count) => {
    const { drawCaptureCharts } = await import(document.querySelector('script[type="module"]').src);
    const chart = { t: [], ms: [] };
    for (let stretch = 0; stretch < 4000; stretch += 1) {
      const end = (stretch + 1) * 250 * 9 / 1000;
      chart.t.push(end - 1, end);
      chart.ms.push(6, stretch % 40 === 0 ? 120 : 12);
    }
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
    return { reduced: await time({ chart }) };
  }, runs);
  console.log(`page: both charts of 1,000,000 frames, back end's series\t${figures.reduced.toFixed(1)}\tms`);
} finally {
  await browser.close();
  site.server.close();
}

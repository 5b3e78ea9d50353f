// A capture's result card and its charts as one PNG, to post where a report
// file cannot go (a forum, a chat). Drawn here from what is on screen: the
// card's title, lines, figures and tables as text, the charts' own canvases
// as they are, each with its title and legend; written where the user chooses.
import { invoke } from './bridge.js';
import { button, div } from './dom.js';
import { errorLine } from './errors.js';
import { PNG_FILES, chooseWhereToSave } from './files.js';

const PAD = 24;
const GAP = 12;
const FIGURES_PER_ROW = 5;

function fontOf(size, bold = false) {
  const family = getComputedStyle(document.body).fontFamily || 'sans-serif';
  return `${bold ? '600 ' : ''}${size}px ${family}`;
}

// The blocks to draw, in order, each knowing its height and how to draw itself at y.
function cardBlocks(card, width, colours) {
  const blocks = [];
  const line = (text, size, colour, bold) => {
    if (!text) return;
    blocks.push({ height: size + 8, draw: (g, y) => {
      g.font = fontOf(size, bold);
      g.fillStyle = colour;
      g.fillText(text, PAD, y + size);
    } });
  };
  const text = (selector) => card.querySelector(selector)?.textContent?.trim();
  line(text('.result-title'), 22, colours.text, true);
  line(text('.result-name'), 15, colours.text, false);
  line(text('.result-note'), 13, colours.muted, false);
  const metas = [...card.querySelectorAll(':scope > .result-meta')].map((m) => m.textContent.trim());
  line(metas[0], 13, colours.muted, false);
  const figures = [...card.querySelectorAll('.figures .figure')].map((f) => [
    f.querySelector('.label')?.textContent ?? '', f.querySelector('.value')?.textContent ?? '']);
  for (let i = 0; i < figures.length; i += FIGURES_PER_ROW) {
    const row = figures.slice(i, i + FIGURES_PER_ROW);
    const cell = (width - 2 * PAD) / FIGURES_PER_ROW;
    blocks.push({ height: 52, draw: (g, y) => {
      row.forEach(([label, value], j) => {
        g.font = fontOf(12);
        g.fillStyle = colours.muted;
        g.fillText(label, PAD + j * cell, y + 16);
        g.font = fontOf(20, true);
        g.fillStyle = colours.text;
        g.fillText(value, PAD + j * cell, y + 42);
      });
    } });
  }
  for (const table of card.querySelectorAll('table')) {
    const rows = [...table.rows].map((r) => [...r.cells].map((c) => c.textContent.trim()));
    if (!rows.length) continue;
    blocks.push({ height: rows.length * 20 + GAP, draw: (g, y) => {
      g.font = fontOf(13);
      const columns = Math.max(...rows.map((r) => r.length));
      const widths = Array.from({ length: columns }, (_, c) =>
        Math.max(...rows.map((r) => g.measureText(r[c] ?? '').width)) + 24);
      rows.forEach((cells, r) => {
        let x = PAD;
        cells.forEach((cell, c) => {
          g.fillStyle = r === 0 ? colours.muted : colours.text;
          g.fillText(cell, x, y + (r + 1) * 20 - 5);
          x += widths[c];
        });
      });
    } });
  }
  line(metas[1], 12, colours.muted, false);
  return blocks;
}

function chartBlocks(charts, colours) {
  return [...charts.querySelectorAll('.uplot')].map((root) => {
    const canvas = root.querySelector('canvas');
    const plot = root.parentElement?.uplot;
    const ratio = canvas.width / (canvas.clientWidth || canvas.width);
    const shownWidth = canvas.width / ratio;
    const shownHeight = canvas.height / ratio;
    const series = (plot?.series ?? []).slice(1).filter((s) => s.label && s.show !== false);
    return { height: shownHeight + 52, width: shownWidth + 2 * PAD, draw: (g, y) => {
      g.font = fontOf(14, true);
      g.fillStyle = colours.text;
      g.fillText(root.closest('.chart-block')?.querySelector('.chart-title')?.textContent ?? '', PAD, y + 16);
      g.drawImage(canvas, PAD, y + 24, shownWidth, shownHeight);
      let x = PAD;
      g.font = fontOf(12);
      for (const s of series) {
        const stroke = typeof s.stroke === 'function' ? s.stroke(plot, 1) : s.stroke;
        g.fillStyle = typeof stroke === 'string' ? stroke : colours.muted;
        g.fillRect(x, y + shownHeight + 36, 14, 3);
        g.fillStyle = colours.muted;
        g.fillText(s.label, x + 18, y + shownHeight + 41);
        x += 18 + g.measureText(s.label).width + 16;
      }
    } };
  });
}

// The PNG's bytes in base64.
export function drawPicture(card, charts) {
  const style = getComputedStyle(card);
  const colours = {
    background: style.backgroundColor && style.backgroundColor !== 'rgba(0, 0, 0, 0)' ? style.backgroundColor : '#111827',
    text: style.color || '#e5e7eb',
    muted: '#9ca3af',
  };
  const chartsDrawn = charts ? chartBlocks(charts, colours) : [];
  const width = Math.ceil(Math.max(900, ...chartsDrawn.map((c) => c.width)));
  const blocks = [...cardBlocks(card, width, colours), ...chartsDrawn];
  const footer = 28;
  const height = Math.ceil(PAD + blocks.reduce((sum, b) => sum + b.height + GAP, 0) + footer);
  const scale = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const g = canvas.getContext('2d');
  g.scale(scale, scale);
  g.fillStyle = colours.background;
  g.fillRect(0, 0, width, height);
  let y = PAD;
  for (const block of blocks) {
    block.draw(g, y);
    y += block.height + GAP;
  }
  g.font = fontOf(11);
  g.fillStyle = colours.muted;
  g.fillText(`Lorvane · ${new Date().toLocaleString('zh-CN')}`, PAD, height - 12);
  return canvas.toDataURL('image/png').split(',')[1];
}

// The button: asks where, then writes the picture there and says where it went.
export function pictureAction(card, charts, fileName) {
  const line = div('picture-actions');
  let message = null;
  const save = button('保存为图片', async () => {
    message?.remove();
    message = null;
    save.disabled = true;
    try {
      const path = await chooseWhereToSave('保存为图片', fileName(), PNG_FILES);
      if (path) {
        await invoke('save_picture', { path, png: drawPicture(card(), charts()), replace: true });
        message = div('notice picture-done', `图片已保存到: ${path}`);
      }
    } catch (error) {
      message = errorLine('保存图片失败: ', error, 'error picture-error');
    } finally {
      save.disabled = false;
    }
    if (message) line.append(message);
  }, 'btn btn-small btn-secondary');
  line.append(save);
  return line;
}

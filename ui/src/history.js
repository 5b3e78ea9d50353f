// The capture history: saved captures newest first; open one, export it,
// delete it (a second click confirms), or pick two and compare them.
import { invoke } from './bridge.js';
import { button, div, el } from './dom.js';
import { drawComparisonCharts } from './charts.js';
import { FIGURES, dateTime, duration, fps, percentChange } from './format.js';

const HEADINGS = ['', '游戏', '时间', '时长', '平均帧率', '1% Low', ''];

export function setupHistory(section, { openCapture, showError, clearErrors }) {
  const list = section.querySelector('#capture-history');
  const compareButton = section.querySelector('#capture-compare');
  const comparison = section.querySelector('#capture-comparison');
  const picked = [];

  function updateCompare() {
    compareButton.textContent = `对比所选 (${picked.length}/2)`;
    compareButton.disabled = picked.length !== 2;
  }

  function pick(id, checkbox) {
    const at = picked.indexOf(id);
    if (checkbox.checked && at < 0) {
      picked.push(id);
      // Two at most: the oldest pick makes way.
      while (picked.length > 2) {
        const dropped = picked.shift();
        const other = list.querySelector(`input[data-id="${dropped}"]`);
        if (other) other.checked = false;
      }
    } else if (!checkbox.checked && at >= 0) {
      picked.splice(at, 1);
    }
    updateCompare();
  }

  async function exportOne(id) {
    clearErrors();
    try {
      const path = await invoke('export_capture', { id });
      section.querySelector('#capture-errors').append(div('notice export-done', `已导出到: ${path}`));
    } catch (error) {
      showError('导出失败: ', error);
    }
  }

  function deleteButton(id) {
    const remove = button('删除', async () => {
      if (remove.dataset.confirm !== 'yes') {
        remove.dataset.confirm = 'yes';
        remove.textContent = '确认删除';
        return;
      }
      try {
        await invoke('delete_capture', { id });
      } catch (error) {
        showError('删除失败: ', error);
      }
      await refresh();
    }, 'btn btn-small btn-danger');
    return remove;
  }

  function entry(capture) {
    const line = div('history-row');
    line.dataset.id = capture.id;
    const checkbox = el('input');
    checkbox.type = 'checkbox';
    checkbox.dataset.id = capture.id;
    checkbox.checked = picked.includes(capture.id);
    checkbox.addEventListener('change', () => pick(capture.id, checkbox));
    const actions = div('actions');
    actions.append(
      button('打开', () => openCapture(capture.id), 'btn btn-small'),
      button('导出', () => exportOne(capture.id), 'btn btn-small btn-secondary'),
      deleteButton(capture.id),
    );
    line.append(
      checkbox,
      el('span', 'game', capture.game_name || capture.process_name),
      el('span', 'when', dateTime(capture.started_at_ms)),
      el('span', 'duration', duration(capture.duration_secs)),
      el('span', 'avg', fps(capture.avg_fps)),
      el('span', 'low', fps(capture.fps_1_low)),
      actions,
    );
    return line;
  }

  async function refresh() {
    try {
      const captures = await invoke('list_captures', {});
      const ids = new Set(captures.map((c) => c.id));
      picked.splice(0, picked.length, ...picked.filter((id) => ids.has(id)));
      updateCompare();
      if (captures.length === 0) {
        list.replaceChildren(div('notice', '还没有保存的采集'));
        return;
      }
      const head = div('history-row head');
      head.append(...HEADINGS.map((text) => el('span', '', text)));
      list.replaceChildren(head, ...captures.map(entry));
    } catch (error) {
      list.replaceChildren();
      showError('读取历史失败: ', error);
    }
  }

  function compareTable(a, b) {
    const table = el('table', 'compare-table');
    const head = el('tr');
    head.append(el('th', '', ''), el('th', '', `A: ${a.game_name}`), el('th', '', `B: ${b.game_name}`), el('th', '', '差异 (B 对 A)'));
    table.append(head);
    for (const [label, key, text] of FIGURES) {
      const line = el('tr');
      const change = percentChange(a[key], b[key]);
      const diff = el('td', 'diff', change);
      if (key !== 'total_frames' && key !== 'duration_secs' && change !== '—' && b[key] !== a[key]) {
        diff.classList.add(b[key] > a[key] ? 'better' : 'worse');
      }
      line.append(el('td', '', label), el('td', 'a', text(a[key])), el('td', 'b', text(b[key])), diff);
      table.append(line);
    }
    return table;
  }

  async function compare() {
    clearErrors();
    try {
      const [a, b] = await Promise.all(picked.map((id) => invoke('get_capture', { id })));
      const box = div('card compare-card');
      const charts = div('charts');
      box.append(div('result-title', `对比: A ${dateTime(a.started_at_ms)} / B ${dateTime(b.started_at_ms)}`));
      box.append(compareTable(a, b), charts);
      comparison.replaceChildren(box);
      drawComparisonCharts(charts, a, b, [`A: ${a.game_name}`, `B: ${b.game_name}`]);
    } catch (error) {
      showError('对比失败: ', error);
    }
  }

  compareButton.addEventListener('click', compare);
  return { refresh };
}

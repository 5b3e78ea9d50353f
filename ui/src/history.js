// The capture history: saved captures newest first; open one, export it,
// name it, delete it (a second click confirms), or pick two and compare them
// (and export the comparison as a report).
// The list follows the store: the back end's "history-changed" event (a
// capture saved, named or deleted by this window, another one or lorvane-cli)
// refreshes it, and a comparison of a capture no longer there goes with it.
// A message about a row is shown under that row.
import { invoke, listen } from './bridge.js';
import { button, div, el } from './dom.js';
import { drawComparisonCharts } from './charts.js';
import { errorLine } from './errors.js';
import { FIGURES, captureTitle, dateTime, duration, fps, percentChange } from './format.js';
import { COMPARED } from './figures.js';
import { reportActions } from './report.js';

const HEADINGS = ['', '游戏', '时间', '时长', '平均帧率', '1% Low', ''];
const MAX_NAME = 100;

export function setupHistory(section, { openCapture, clearErrors }) {
  const list = section.querySelector('#capture-history');
  const compareButton = section.querySelector('#capture-compare');
  const comparison = section.querySelector('#capture-comparison');
  const picked = [];
  let compared = []; // the ids the comparison on screen shows
  let confirming = null; // the id whose delete waits for its second click
  let editing = null; // { id, draft }: the row whose name is being typed
  const notes = new Map(); // id -> the message under its row
  let shown = false; // listed at least once: events refresh only after that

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

  // The message under row `id`, replacing the one before; kept across refreshes.
  function note(id, message) {
    notes.get(id)?.remove();
    notes.set(id, message);
    list.querySelector(`.history-row[data-id="${id}"]`)?.after(message);
  }

  async function exportOne(id) {
    clearErrors();
    try {
      const path = await invoke('export_capture', { id });
      note(id, div('notice export-done', `已导出到: ${path}`));
    } catch (error) {
      note(id, errorLine('导出失败: ', error, 'error row-error'));
    }
  }

  function deleteButton(id) {
    const remove = button(confirming === id ? '确认删除' : '删除', async () => {
      if (confirming !== id) {
        // One delete waits at a time.
        const waiting = list.querySelector(`.history-row[data-id="${confirming}"] .btn-danger`);
        if (waiting) waiting.textContent = '删除';
        confirming = id;
        remove.textContent = '确认删除';
        return;
      }
      confirming = null;
      try {
        await invoke('delete_capture', { id });
        notes.delete(id);
      } catch (error) {
        note(id, errorLine('删除失败: ', error, 'error row-error'));
      }
      await refresh();
    }, 'btn btn-small btn-danger');
    return remove;
  }

  async function saveName(id, name) {
    try {
      await invoke('rename_capture', { id, name });
      editing = null;
      notes.get(id)?.remove();
      notes.delete(id);
    } catch (error) {
      note(id, errorLine('命名失败: ', error, 'error row-error'));
      return;
    }
    await refresh();
  }

  function nameCell(capture) {
    const cell = div('name-cell');
    if (editing?.id === capture.id) {
      const field = el('input', 'name-edit');
      field.type = 'text';
      field.maxLength = MAX_NAME;
      field.placeholder = '给这次采集起个名字';
      field.setAttribute('aria-label', '采集名称');
      field.value = editing.draft;
      field.addEventListener('input', () => {
        editing.draft = field.value;
      });
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') saveName(capture.id, field.value);
        if (event.key === 'Escape') {
          editing = null;
          refresh();
        }
      });
      cell.append(field);
      setTimeout(() => field.focus(), 0);
      return cell;
    }
    cell.append(el('span', 'game', capture.game_name || capture.process_name));
    if (capture.label) {
      cell.append(el('span', 'capture-name', capture.label));
    }
    return cell;
  }

  function nameButton(capture) {
    if (editing?.id === capture.id) {
      return button('保存', () => saveName(capture.id, editing.draft), 'btn btn-small');
    }
    return button('命名', () => {
      editing = { id: capture.id, draft: capture.label ?? '' };
      refresh();
    }, 'btn btn-small btn-secondary');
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
      nameButton(capture),
      deleteButton(capture.id),
    );
    line.append(
      checkbox,
      nameCell(capture),
      el('span', 'when', dateTime(capture.started_at_ms)),
      el('span', 'duration', duration(capture.duration_secs)),
      el('span', 'avg', fps(capture.avg_fps)),
      el('span', 'low', fps(capture.fps_1_low)),
      actions,
    );
    return line;
  }

  function render(captures) {
    const ids = new Set(captures.map((c) => c.id));
    picked.splice(0, picked.length, ...picked.filter((id) => ids.has(id)));
    updateCompare();
    if (compared.some((id) => !ids.has(id))) {
      compared = [];
      comparison.replaceChildren();
    }
    if (confirming !== null && !ids.has(confirming)) confirming = null;
    if (editing && !ids.has(editing.id)) editing = null;
    for (const id of [...notes.keys()]) {
      if (!ids.has(id)) notes.delete(id);
    }
    if (captures.length === 0) {
      list.replaceChildren(div('notice', '还没有保存的采集'));
      return;
    }
    const head = div('history-row head');
    head.append(...HEADINGS.map((text) => el('span', '', text)));
    const rows = [];
    for (const capture of captures) {
      rows.push(entry(capture));
      if (notes.has(capture.id)) rows.push(notes.get(capture.id));
    }
    list.replaceChildren(head, ...rows);
  }

  // One list at a time; a change announced meanwhile lists once more after it.
  let running = null;
  let again = false;
  async function listOnce() {
    try {
      render(await invoke('list_captures', {}));
    } catch (error) {
      list.replaceChildren(errorLine('读取历史失败: ', error));
    }
  }
  async function refresh() {
    shown = true;
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        await listOnce();
      } while (again);
    })();
    try {
      await running;
    } finally {
      running = null;
    }
  }

  function compareTable(a, b) {
    const table = el('table', 'compare-table');
    const head = el('tr');
    head.append(el('th', '', ''), el('th', '', `A: ${captureTitle(a)}`), el('th', '', `B: ${captureTitle(b)}`), el('th', '', '差异 (B 对 A)'));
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
    for (const [label, value, text, better] of COMPARED) {
      const [va, vb] = [value(a), value(b)];
      if (va === undefined && vb === undefined) continue;
      const line = el('tr');
      const change = percentChange(va, vb);
      const diff = el('td', 'diff', change);
      if (change !== '—' && va !== vb) {
        diff.classList.add((vb > va) === (better === 'higher') ? 'better' : 'worse');
      }
      line.append(el('td', '', label), el('td', 'a', text(va)), el('td', 'b', text(vb)), diff);
      table.append(line);
    }
    return table;
  }

  async function compare() {
    clearErrors();
    const ids = [...picked];
    try {
      const [a, b] = await Promise.all(ids.map((id) => invoke('get_capture', { id })));
      const box = div('card compare-card');
      const charts = div('charts');
      box.append(div('result-title', `对比: A ${dateTime(a.started_at_ms)} / B ${dateTime(b.started_at_ms)}`));
      box.append(compareTable(a, b), reportActions(ids), charts);
      comparison.replaceChildren(box);
      compared = ids;
      drawComparisonCharts(charts, a, b, [`A: ${captureTitle(a)}`, `B: ${captureTitle(b)}`]);
    } catch (error) {
      compared = [];
      comparison.replaceChildren(errorLine('对比失败: ', error));
    }
  }

  compareButton.addEventListener('click', compare);
  // Not before the section first lists: until then nothing is asked of the back end.
  listen('history-changed', () => (shown ? refresh() : undefined));
  return { refresh };
}

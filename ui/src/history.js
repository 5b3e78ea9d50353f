// The capture history: saved captures newest first; open one, export it,
// name it, delete it (a second click confirms), or pick two to eight captures
// and sets of passes and compare them against one of them (and export the
// comparison as a report).
// The list follows the store: the back end's "history-changed" event (a
// capture saved, named or deleted by this window, another one or lorvane-cli)
// refreshes it, and a comparison of a capture no longer there goes with it.
// A message about a row is shown under that row.
import { invoke, listen } from './bridge.js';
import { button, div, el } from './dom.js';
import { COLOURS, drawComparisonCharts } from './charts.js';
import { errorLine } from './errors.js';
import { FIGURES, captureTitle, dateTime, duration, fps, percentChange } from './format.js';
import { COMPARED } from './figures.js';
import { setupSets } from './sets.js';
import { reportActions } from './report.js';
import { CAPTURE_FILES, acceptDrops, chooseFileToOpen, chooseWhereToSave } from './files.js';

const HEADINGS = ['', '游戏', '时间', '时长', '平均帧率', '1% Low', ''];
const MOST_COMPARED = 8;
const LETTERS = 'ABCDEFGH';
// The figures drawn as grouped bars: higher is better for each.
const BARS = [['平均帧率', 'avg_fps'], ['1% Low', 'fps_1_low'], ['0.1% Low', 'fps_01_low']];
const MAX_NAME = 100;
// Files taken from one drop; more wait for another.
const MOST_DROPPED = 20;
const LORVANE_FILES = [{ name: 'Lorvane 采集文件', extensions: ['csv'] }];
const baseName = (path) => path.split(/[\\/]/).pop();

// A compared item's title: a set's says so and how many of its passes are pooled.
const itemTitle = (item) =>
  (item.set_id === undefined ? captureTitle(item) : `${captureTitle(item)} · 多遍测试 ${item.kept}/${item.passes} 遍`);

export function setupHistory(section, { openCapture, clearErrors }) {
  const list = section.querySelector('#capture-history');
  const compareButton = section.querySelector('#capture-compare');
  const comparison = section.querySelector('#capture-comparison');
  const importButton = section.querySelector('#capture-import');
  const importStatus = section.querySelector('#capture-import-status');
  // Picks are keys, "capture:ID" or "set:ID", in the order picked.
  const picked = [];
  let compared = []; // the keys the comparison on screen shows
  let confirming = null; // the id whose delete waits for its second click
  let editing = null; // { id, draft }: the row whose name is being typed
  const notes = new Map(); // id -> the message under its row
  let shown = false; // listed at least once: events refresh only after that
  const sets = setupSets(section, { clearErrors, compareBox: (set) => pickBox(`set:${set.id}`, `把多遍测试 ${set.id} 加入对比`) });

  function updateCompare() {
    compareButton.textContent = `对比所选 (${picked.length}/${MOST_COMPARED})`;
    compareButton.disabled = picked.length < 2;
  }

  function pick(key, checkbox) {
    const at = picked.indexOf(key);
    if (checkbox.checked && at < 0) {
      picked.push(key);
      // Eight at most: the oldest pick makes way.
      while (picked.length > MOST_COMPARED) {
        const dropped = picked.shift();
        const other = section.querySelector(`input[data-pick="${dropped}"]`);
        if (other) other.checked = false;
      }
    } else if (!checkbox.checked && at >= 0) {
      picked.splice(at, 1);
    }
    updateCompare();
  }

  function pickBox(key, label) {
    const checkbox = el('input');
    checkbox.type = 'checkbox';
    checkbox.dataset.pick = key;
    checkbox.checked = picked.includes(key);
    checkbox.setAttribute('aria-label', label);
    checkbox.addEventListener('change', () => pick(key, checkbox));
    return checkbox;
  }

  // Picks and the comparison follow what is still there: `kind`'s ids now listed.
  function forgetGone(kind, ids) {
    const gone = (key) => key.startsWith(`${kind}:`) && !ids.has(Number(key.slice(kind.length + 1)));
    picked.splice(0, picked.length, ...picked.filter((key) => !gone(key)));
    updateCompare();
    if (compared.some(gone)) {
      compared = [];
      comparison.replaceChildren();
    }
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

  // The capture as Lorvane's own file (game, machine, figures, frames and
  // sensors), where the user chooses; the dialog has asked before replacing.
  async function saveOne(capture) {
    clearErrors();
    try {
      const path = await chooseWhereToSave('保存采集文件', `lorvane-${capture.process_name}-${capture.id}.capture.csv`, LORVANE_FILES);
      if (!path) return;
      const saved = await invoke('save_capture_file', { id: capture.id, path, replace: true });
      note(capture.id, div('notice export-done', `已保存到: ${saved}`));
    } catch (error) {
      note(capture.id, errorLine('保存失败: ', error, 'error row-error'));
    }
  }

  // Files into the history one after another; the last one brought in is opened.
  async function importPaths(paths) {
    clearErrors();
    importStatus.replaceChildren();
    let last = null;
    for (const path of paths.slice(0, MOST_DROPPED)) {
      try {
        const { id } = await invoke('import_capture', { path });
        last = id;
        importStatus.append(div('notice import-done', `已导入: ${baseName(path)}`));
      } catch (error) {
        importStatus.append(errorLine(`导入 ${baseName(path)} 失败: `, error, 'error import-error'));
      }
    }
    if (paths.length > MOST_DROPPED) {
      importStatus.append(div('notice', `一次最多导入 ${MOST_DROPPED} 个文件，其余 ${paths.length - MOST_DROPPED} 个没有导入`));
    }
    await refresh();
    if (last !== null) await openCapture(last);
  }

  async function chooseAndImport() {
    importButton.disabled = true;
    try {
      const path = await chooseFileToOpen('导入采集文件', CAPTURE_FILES);
      if (path) await importPaths([path]);
    } catch (error) {
      importStatus.replaceChildren(errorLine('导入失败: ', error, 'error import-error'));
    } finally {
      importButton.disabled = false;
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
    if (capture.note) {
      // The first line here; the whole note on hover and in the opened capture.
      const line = el('span', 'capture-note', capture.note.split('\n')[0]);
      line.title = capture.note;
      cell.append(line);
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

  function saveButton(capture) {
    const save = button('另存为…', () => saveOne(capture), 'btn btn-small btn-secondary save-file');
    save.title = '保存为 Lorvane 采集文件（游戏、机器、指标、帧和传感器），可以再导入';
    return save;
  }

  function entry(capture) {
    const line = div('history-row');
    line.dataset.id = capture.id;
    const checkbox = pickBox(`capture:${capture.id}`, `把采集 ${capture.id} 加入对比`);
    checkbox.dataset.id = capture.id;
    const actions = div('actions');
    actions.append(
      button('打开', () => openCapture(capture.id), 'btn btn-small'),
      button('导出', () => exportOne(capture.id), 'btn btn-small btn-secondary'),
      saveButton(capture),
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
    forgetGone('capture', ids);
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
    const listed = await sets.refresh();
    if (listed) forgetGone('set', new Set(listed.map((set) => set.id)));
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

  // The figures of each capture, the baseline first, and beside each other one its
  // difference from the baseline in percent, coloured better or worse.
  function compareTable(captures, letters, base) {
    const others = captures.map((_, i) => i).filter((i) => i !== base);
    const table = el('table', 'compare-table');
    const head = el('tr');
    head.append(el('th', '', ''), el('th', '', `${letters[base]}: ${itemTitle(captures[base])}`));
    for (const i of others) {
      head.append(el('th', '', `${letters[i]}: ${itemTitle(captures[i])}`), el('th', '', `差异 (${letters[i]} 对 ${letters[base]})`));
    }
    table.append(head);
    const rowOf = (label, value, text, better) => {
      const values = captures.map(value);
      if (values.every((v) => v === undefined)) return;
      const line = el('tr');
      line.append(el('td', '', label), el('td', 'a', text(values[base])));
      for (const i of others) {
        const change = percentChange(values[base], values[i]);
        const diff = el('td', 'diff', change);
        if (better && change !== '—' && values[i] !== values[base]) {
          diff.classList.add((values[i] > values[base]) === (better === 'higher') ? 'better' : 'worse');
        }
        line.append(el('td', 'b', text(values[i])), diff);
      }
      table.append(line);
    };
    for (const [label, key, text] of FIGURES) {
      const counted = key === 'total_frames' || key === 'duration_secs';
      rowOf(label, (c) => c[key], text, counted ? null : 'higher');
    }
    for (const [label, value, text, better] of COMPARED) rowOf(label, value, text, better);
    return table;
  }

  // Average, 1% low and 0.1% low as bars, one group a figure, one bar a capture.
  function compareBars(captures, letters) {
    const box = div('compare-bars');
    for (const [label, key] of BARS) {
      const group = div('bar-group');
      group.append(div('bar-title', label));
      const top = Math.max(...captures.map((c) => c[key]).filter(Number.isFinite), 0);
      captures.forEach((capture, i) => {
        const value = capture[key];
        const line = div('bar-line');
        const bar = div('bar');
        bar.style.width = `${top > 0 && Number.isFinite(value) ? (value / top) * 100 : 0}%`;
        bar.style.background = COLOURS[i];
        const track = div('bar-track');
        track.append(bar);
        line.append(el('span', 'bar-letter', letters[i]), track, el('span', 'bar-value', fps(value)));
        group.append(line);
      });
      box.append(group);
    }
    return box;
  }

  // A set is asked for as one capture (get_set's pooled answer has get_capture's
  // keys), so the table, the bars and the charts below take both alike.
  const fetchItem = (key) => {
    const [kind, id] = key.split(':');
    return kind === 'set' ? invoke('get_set', { id: Number(id), pooled: true }) : invoke('get_capture', { id: Number(id) });
  };
  // save_report's arguments for the items in this order: the ids alone when all are captures.
  const reportArgs = (keys) => {
    const items = keys.map((key) => {
      const [kind, id] = key.split(':');
      return kind === 'set' ? { set: Number(id) } : { id: Number(id) };
    });
    return items.every((item) => item.id !== undefined) ? items.map((item) => item.id) : { items };
  };

  async function compare() {
    clearErrors();
    const keys = [...picked];
    try {
      const captures = await Promise.all(keys.map(fetchItem));
      const letters = [...LETTERS].slice(0, captures.length);
      const box = div('card compare-card');
      const charts = div('charts');
      const tableBox = div('compare-table-box');
      let base = 0;
      const choice = el('select', 'compare-base sensor-select');
      captures.forEach((capture, i) => choice.append(new Option(`${letters[i]}: ${itemTitle(capture)}`, `${i}`)));
      choice.addEventListener('change', () => {
        base = Number(choice.value);
        tableBox.replaceChildren(compareTable(captures, letters, base));
      });
      const pick = div('sensor-pick');
      pick.append(el('span', 'label', '基准: '), choice);
      tableBox.append(compareTable(captures, letters, base));
      box.append(
        div('result-title', `对比: ${captures.map((c, i) => `${letters[i]} ${dateTime(c.started_at_ms)}`).join(' / ')}`),
        pick,
        tableBox,
        // The report's first item is its baseline: the one chosen here.
        reportActions(() => reportArgs([keys[base], ...keys.filter((_, i) => i !== base)])),
        compareBars(captures, letters),
        charts,
      );
      comparison.replaceChildren(box);
      compared = keys;
      drawComparisonCharts(charts, captures, captures.map((c, i) => `${letters[i]}: ${itemTitle(c)}`));
    } catch (error) {
      compared = [];
      comparison.replaceChildren(errorLine('对比失败: ', error));
    }
  }

  compareButton.addEventListener('click', compare);
  importButton.addEventListener('click', chooseAndImport);
  acceptDrops(importPaths, () =>
    importStatus.replaceChildren(div('notice', '这个窗口的 WebView2 太旧，不能拖放导入：请更新它，或用“导入文件…”选择文件')));
  // Not before the section first lists: until then nothing is asked of the back end.
  listen('history-changed', () => (shown ? refresh() : undefined));
  return { refresh, showSet: sets.show };
}

// Sets of passes (made by `lorvane-cli bench`): their list, and one set's view:
// each pass with its figures, whether it strays from the others (the median
// rule, its share adjustable) and whether it counts; each figure's mean, spread
// and variation across the passes that count; and all their frames pooled.
// The back end computes every figure (get_set); the page shows them and sends
// the user's word back. A set can join the history's comparison (its pooled
// frames stand as one capture) and be exported as a report of its own.
import { invoke } from './bridge.js';
import { button, div, el } from './dom.js';
import { errorLine } from './errors.js';
import { FIGURES, dateTime, fps } from './format.js';
import { reportActions } from './report.js';

// The figures compared across passes, by the keys get_set gives them.
const ACROSS = {
  avg_fps: '平均帧率',
  fps_1_low: '1% Low',
  fps_01_low: '0.1% Low',
  low_1_avg_fps: '1% Low 平均',
  low_01_avg_fps: '0.1% Low 平均',
  p50_ms: 'P50 帧时间 (ms)',
  p99_ms: 'P99 帧时间 (ms)',
  frame_time_sd_ms: '帧时间标准差 (ms)',
  stutter_time_pct: '卡顿时间 (%)',
  below_60_fps_time_pct: '低于 60 FPS 的时间 (%)',
};

const number = (value, digits = 2) => (Number.isFinite(value) ? value.toFixed(digits) : '—');

// `compareBox(set)`: the checkbox that puts the set in the comparison (the history owns the picks).
export function setupSets(section, { clearErrors, compareBox }) {
  const list = section.querySelector('#capture-sets');
  const view = section.querySelector('#capture-set-view');
  let open = null; // the id of the set on screen

  function setTitle(set) {
    return `${set.name || set.game_name || set.process_name} · ${dateTime(set.created_at_ms)}`;
  }

  function passesTable(set) {
    const table = el('table', 'compare-table set-passes');
    const head = el('tr');
    head.append(...['遍', '平均帧率', '1% Low', '0.1% Low', '帧数', '偏离', '计入'].map((t) => el('th', '', t)));
    table.append(head);
    for (const pass of set.passes) {
      const line = el('tr');
      line.dataset.pass = pass.pass;
      const counts = el('input');
      counts.type = 'checkbox';
      counts.checked = !pass.excluded;
      counts.setAttribute('aria-label', `计入第 ${pass.pass} 遍`);
      counts.addEventListener('change', () => change('set_pass_excluded', { id: set.id, pass: pass.pass, excluded: !counts.checked }));
      const keep = el('td');
      keep.append(counts);
      line.append(
        el('td', '', `${pass.pass}`),
        el('td', '', fps(pass.avg_fps)),
        el('td', '', fps(pass.fps_1_low)),
        el('td', '', fps(pass.fps_01_low)),
        el('td', '', `${pass.total_frames}`),
        el('td', pass.outlier ? 'diff worse' : '', pass.outlier ? '偏离' : ''),
        keep,
      );
      if (pass.excluded) line.classList.add('left-out');
      table.append(line);
    }
    return table;
  }

  function acrossTable(set) {
    const table = el('table', 'compare-table set-across');
    const head = el('tr');
    head.append(...['', '平均', '标准差', '变异系数'].map((t) => el('th', '', t)));
    table.append(head);
    for (const figure of set.across) {
      const line = el('tr');
      line.append(
        el('td', '', ACROSS[figure.key] ?? figure.key),
        el('td', '', number(figure.mean)),
        el('td', '', number(figure.sd)),
        el('td', '', `${number(figure.cv_pct, 1)}%`),
      );
      table.append(line);
    }
    return table;
  }

  function pooledFigures(pooled) {
    const figures = div('figures');
    for (const [label, key, text] of FIGURES) {
      const figure = div('figure');
      figure.append(el('span', 'label', label), el('span', 'value', text(pooled[key])));
      figures.append(figure);
    }
    return figures;
  }

  function render(set) {
    const box = div('card set-card');
    box.dataset.id = set.id;
    box.append(
      div('result-title', `多遍测试: ${setTitle(set)}`),
      div('result-meta', `${set.game_name} · ${set.passes.length} 遍，每遍 ${number(set.plan.pass_secs, 1)} 秒`),
    );
    const share = el('input', 'outlier-pct');
    share.type = 'number';
    share.min = '0';
    share.max = '100';
    share.step = '0.5';
    share.value = `${set.outlier_pct}`;
    share.setAttribute('aria-label', '偏离阈值 (%)');
    const rule = div('sensor-pick');
    rule.append(
      el('span', 'label', '偏离中位数超过 '),
      share,
      el('span', 'label', ' % 的遍标为偏离（看平均帧率与 1% Low） '),
      button('应用', () => change('set_outlier_pct', { id: set.id, outlierPct: Number(share.value) }), 'btn btn-small btn-secondary'),
    );
    box.append(
      passesTable(set),
      rule,
      div('chart-title', `计入的 ${set.kept} 遍之间`),
      acrossTable(set),
      div('chart-title', '合并所有计入的遍的帧'),
      pooledFigures(set.pooled),
      reportActions(() => ({ set: set.id })),
    );
    view.replaceChildren(box);
  }

  async function show(id) {
    clearErrors();
    try {
      const set = await invoke('get_set', { id });
      open = id;
      render(set);
    } catch (error) {
      open = null;
      view.replaceChildren(errorLine('打开多遍测试失败: ', error));
    }
  }

  async function change(command, args) {
    try {
      render(await invoke(command, args));
    } catch (error) {
      view.append(errorLine('修改失败: ', error));
    }
  }

  // Answers the sets listed, or null when they could not be read.
  async function refresh() {
    let sets;
    try {
      sets = await invoke('list_sets', {});
    } catch (error) {
      list.replaceChildren(errorLine('读取多遍测试失败: ', error));
      return null;
    }
    if (sets.length === 0) {
      list.replaceChildren(div('notice', '还没有多遍测试（用 lorvane-cli bench 运行）'));
    } else {
      list.replaceChildren(...sets.map((set) => {
        const line = div('history-row set-row');
        line.dataset.id = set.id;
        const joins = el('label', 'set-compare');
        joins.append(compareBox(set), el('span', '', '加入对比'));
        line.append(
          el('span', 'game', setTitle(set)),
          el('span', '', `${set.capture_ids.length} 遍`),
          joins,
          button('查看', () => show(set.id), 'btn btn-small'),
        );
        return line;
      }));
    }
    // The set on screen follows the store: gone with it, or shown again as it is now.
    if (open !== null) {
      if (sets.some((s) => s.id === open)) await show(open);
      else {
        open = null;
        view.replaceChildren();
      }
    }
    return sets;
  }

  return { refresh, show };
}

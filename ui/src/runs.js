// A run plan from the window: N passes of D seconds of the chosen game, S
// seconds before each (time to set the scene again), each pass a capture of
// its own made by the capture section's start and stop, then kept together as
// one set. Stopping the run keeps the passes done so far as the set.
import { invoke } from './bridge.js';
import { errorLine } from './errors.js';

const MOST_PASSES = 100;

export function setupRuns(section, { start, stop, chosenProcess, showSet }) {
  const byId = (id) => section.querySelector(`#${id}`);
  const form = { passes: byId('run-passes'), seconds: byId('run-seconds'), delay: byId('run-delay') };
  const startButton = byId('run-start');
  const stopButton = byId('run-stop');
  const status = byId('run-status');
  let cancel = null; // ends the wait under way

  // Waits `ms`, or until the run is stopped; answers whether it went on.
  const wait = (ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(() => resolve(true), ms);
      cancel = () => {
        clearTimeout(timer);
        resolve(false);
      };
    });

  function plan() {
    const passes = Number(form.passes.value);
    const seconds = Number(form.seconds.value);
    const delay = Number(form.delay.value);
    if (!Number.isInteger(passes) || passes < 1 || passes > MOST_PASSES) return '遍数应为 1 到 100 的整数';
    if (!(seconds > 0)) return '每遍的秒数应大于 0';
    if (!(delay >= 0)) return '等待的秒数不能为负';
    return { passes, seconds, delay };
  }

  async function run() {
    const planned = plan();
    const processName = chosenProcess();
    if (typeof planned === 'string' || !processName) {
      status.replaceChildren(errorLine('', typeof planned === 'string' ? planned : '请选择一个游戏或输入进程名'));
      return;
    }
    startButton.disabled = true;
    stopButton.disabled = false;
    const ids = [];
    let stopped = false;
    for (let pass = 1; pass <= planned.passes && !stopped; pass += 1) {
      if (planned.delay > 0) {
        status.textContent = `第 ${pass}/${planned.passes} 遍将在 ${planned.delay} 秒后开始`;
        if (!(await wait(planned.delay * 1000))) break;
      }
      status.textContent = `第 ${pass}/${planned.passes} 遍: 采集 ${planned.seconds} 秒`;
      if (!(await start())) break;
      stopped = !(await wait(planned.seconds * 1000));
      const stats = await stop();
      if (stats?.saved_id == null) break;
      ids.push(stats.saved_id);
    }
    cancel = null;
    startButton.disabled = false;
    stopButton.disabled = true;
    if (ids.length === 0) {
      status.textContent = '多遍测试没有保存任何一遍';
      return;
    }
    try {
      const set = await invoke('save_set', {
        processName,
        passes: planned.passes,
        passSecs: planned.seconds,
        delaySecs: planned.delay,
        captureIds: ids,
      });
      status.textContent = `已保存为多遍测试（${ids.length}/${planned.passes} 遍）`;
      await showSet(set.id);
    } catch (error) {
      status.replaceChildren(errorLine('保存多遍测试失败: ', error));
    }
  }

  startButton.addEventListener('click', run);
  stopButton.addEventListener('click', () => cancel?.());
}

// The automatic capture: when the game watcher announces a game and no
// capture is under way, wait the user's delay, then capture that game for the
// chosen duration through the section's own start and stop, so the result is
// saved and shown as any capture. The setting (off by default) is the back
// end's to keep.
//
// The waiting lives in the page rather than the back end: the window has to
// be open for the result to be seen anyway, and the page alone knows about
// every other way a capture starts (the button, a run plan, the hotkey), so
// it can let the user's own capture win. Closing the window drops the timers
// with the page, and the back end ends a running capture when it quits.
import { invoke } from './bridge.js';
import { button, div } from './dom.js';
import { errorLine } from './errors.js';

const MAX_DELAY = 600;
const MAX_DURATION = 3600;

// A whole number of seconds in [low, high] from a field's text; null otherwise.
function seconds(text, low, high) {
  const value = Number(text);
  return `${text}`.trim() !== '' && Number.isInteger(value) && value >= low && value <= high ? value : null;
}

// `capture` holds the section's { start(name, auto), stop(), busy(), captureCount() }.
export function setupAutoCapture(section, capture) {
  const byId = (id) => section.querySelector(`#${id}`);
  const form = {
    enabled: byId('auto-capture-enabled'),
    delay: byId('auto-capture-delay'),
    duration: byId('auto-capture-duration'),
  };
  const status = byId('auto-capture-status');
  let setting = null; // as the back end keeps it, once read
  let loading = null;
  // One automatic capture at a time: waiting for its delay, then capturing.
  let pending = null; // { name, label, timer }
  let active = null; // { name, label, timer, count }

  const say = (...nodes) => status.replaceChildren(...nodes);

  function showSetting(kept) {
    setting = kept;
    form.enabled.checked = kept.enabled;
    form.delay.value = `${kept.delay_secs}`;
    form.duration.value = `${kept.duration_secs}`;
    for (const field of Object.values(form)) field.disabled = false;
  }

  // The setting is read once, when the section is first shown or a game is
  // first detected, whichever comes first; a failed read is tried again next time.
  function load() {
    loading ??= invoke('get_auto_capture', {}).then(showSetting, (error) => {
      loading = null;
      say(errorLine('读取自动采集设置失败: ', error));
    });
    return loading;
  }

  async function save() {
    const delay = seconds(form.delay.value, 0, MAX_DELAY);
    const duration = seconds(form.duration.value, 1, MAX_DURATION);
    if (delay === null) {
      say(errorLine('', `延迟应为 0 到 ${MAX_DELAY} 的整数秒`));
      return;
    }
    if (duration === null) {
      say(errorLine('', `时长应为 1 到 ${MAX_DURATION} 的整数秒`));
      return;
    }
    try {
      showSetting(await invoke('set_auto_capture', { enabled: form.enabled.checked, delaySecs: delay, durationSecs: duration }));
      if (!pending && !active) {
        say(div('', setting.enabled ? `已开启：检测到游戏 ${setting.delay_secs} 秒后自动采集 ${setting.duration_secs} 秒` : '自动采集已关闭'));
      }
      // Turned off while one waits: it goes too.
      if (!setting.enabled && pending) drop('自动采集已关闭，已取消');
    } catch (error) {
      say(errorLine('保存自动采集设置失败: ', error));
    }
  }

  function drop(reason) {
    if (!pending) return;
    clearTimeout(pending.timer);
    pending = null;
    say(div('', reason));
  }

  async function begin() {
    const { name, label } = pending;
    pending = null;
    const duration = setting.duration_secs;
    if (capture.busy()) {
      say(div('', `已有采集在进行，未自动采集 ${label}`));
      return;
    }
    say(div('', `正在自动采集 ${label}，共 ${duration} 秒`));
    if (!(await capture.start(name, true))) {
      say(div('', `自动采集 ${label} 未能开始`));
      return;
    }
    const mine = { name, label, count: capture.captureCount() };
    mine.timer = setTimeout(async () => {
      if (active !== mine) return;
      active = null;
      // Only the capture this started: one started since is the user's.
      if (capture.busy() && capture.captureCount() === mine.count) {
        await capture.stop();
        say(div('', `已自动采集 ${label} ${duration} 秒`));
      }
    }, duration * 1000);
    active = mine;
  }

  // Games that exited since they were last detected: one may exit while its
  // detection still waits for the setting.
  const gone = new Set();

  async function onDetected(game) {
    const name = game?.process_name;
    if (!name) return;
    gone.delete(name);
    if (!setting) await load();
    if (!setting?.enabled || gone.has(name) || pending || active || capture.busy()) return;
    const label = game.game_name || name;
    const { delay_secs: delay, duration_secs: duration } = setting;
    pending = { name, label, timer: setTimeout(begin, delay * 1000) };
    say(div('', `检测到 ${label}，${delay} 秒后自动采集 ${duration} 秒`), button('取消', () => drop('已取消这次自动采集'), 'btn btn-small btn-secondary'));
  }

  function onExited(name) {
    gone.add(name);
    if (pending?.name === name) drop(`${pending.label} 已退出，未自动采集`);
  }

  for (const field of Object.values(form)) {
    field.disabled = true; // until the kept setting is shown: a change before would overwrite it
    field.addEventListener('change', save);
  }

  return {
    load,
    onDetected,
    onExited,
    // A capture the user started (the button, a run plan, the hotkey) wins over one waiting.
    otherStarted: () => {
      drop('已手动开始采集，自动采集已取消');
      if (active) {
        clearTimeout(active.timer);
        active = null;
        say(div('', '已手动开始采集，自动采集不再停止它'));
      }
    },
    // The capture ended before its time (the game exited, the user stopped it).
    captureEnded: () => {
      if (!active) return;
      clearTimeout(active.timer);
      say(div('', `自动采集 ${active.label} 已结束`));
      active = null;
    },
  };
}

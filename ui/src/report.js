// The report to share: one HTML file of a capture, of a set of passes, or of a
// comparison with its first item as the baseline, written by the back end into
// the download folder like an export. The button says where it went, or why it
// could not.
import { invoke } from './bridge.js';
import { button, div } from './dom.js';
import { errorLine } from './errors.js';

// `what`: the ids of the captures, or save_report's arguments ({set} or {items}), or a
// function that answers either as they stand when the button is pressed.
export function reportActions(what) {
  const line = div('report-actions');
  let message = null;
  const save = button('导出报告', async () => {
    message?.remove();
    save.disabled = true;
    try {
      const chosen = typeof what === 'function' ? what() : what;
      const path = await invoke('save_report', Array.isArray(chosen) ? { ids: chosen } : chosen);
      message = div('notice report-done', `报告已导出到: ${path}`);
    } catch (error) {
      message = errorLine('导出报告失败: ', error, 'error report-error');
    } finally {
      save.disabled = false;
    }
    line.append(message);
  }, 'btn btn-small btn-secondary');
  line.append(save);
  return line;
}

// The report to share: one HTML file of a capture, or of a comparison with its
// first capture as the baseline, written by the back end into the download
// folder like an export. The button says where it went, or why it could not.
import { invoke } from './bridge.js';
import { button, div } from './dom.js';
import { errorLine } from './errors.js';

// `ids`: the captures, or a function that answers them as they stand when the button is pressed.
export function reportActions(ids) {
  const line = div('report-actions');
  let message = null;
  const save = button('导出报告', async () => {
    message?.remove();
    save.disabled = true;
    try {
      const path = await invoke('save_report', { ids: typeof ids === 'function' ? ids() : ids });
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

// Files in and out through the platform's own dialogs: capture files brought
// in (chosen in a dialog, or dropped on the window), and files written where
// the user chooses. A dialog answers the chosen path, or null when cancelled;
// the page never makes up a path itself.
import { invoke, listen } from './bridge.js';

export const CAPTURE_FILES = [{ name: '采集文件 (CSV, JSON, TXT)', extensions: ['csv', 'json', 'txt', 'log'] }];
export const PNG_FILES = [{ name: 'PNG 图片', extensions: ['png'] }];

// A suggested file name the dialogs take: no folder, nothing Windows refuses in a name.
export function safeFileName(name) {
  const safe = `${name}`.replace(/[\u0000-\u001f<>:"/\\|?*]+/g, '_').replace(/^[. ]+|[. ]+$/g, '');
  return safe.slice(0, 200) || 'lorvane';
}

export function chooseFileToOpen(title, filters = CAPTURE_FILES) {
  return invoke('plugin:dialog|open', { title, filters });
}

export function chooseWhereToSave(title, fileName, filters) {
  return invoke('plugin:dialog|save', { title, file_name: safeFileName(fileName), filters });
}

// Files dropped on the window. The page lets a drop of files happen and shows
// it; the paths come from the window itself ("files-dropped"), as no page
// learns a dropped file's path. The Windows window does not pass them on yet:
// `unsupported` is called there instead.
export function acceptDrops(onPaths, unsupported) {
  const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
  const body = document.body;
  document.addEventListener('dragover', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    body.classList.remove('dropping');
    if (!hasFiles(event)) return;
    event.preventDefault();
    if (window.chrome?.webview) unsupported();
  });
  listen('files-dropped', ({ payload }) => {
    const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p) => typeof p === 'string') : [];
    if (paths.length) onPaths(paths);
  });
}

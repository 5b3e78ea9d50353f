// The platform the program runs on, as detect_hardware names it: the badge
// under the title and the FPS note's block for that platform (each platform
// captures its own way). Until the answer comes the badge is neutral and no
// platform's note is shown, so nothing wrong is ever on screen.

const PLATFORM_NAMES = { linux: 'Linux', windows: 'Windows', macos: 'macOS' };

let platformNamed = false;

// Shows `platform`'s name and note; a platform without a note of its own is
// named as it came, with a line saying so.
export function showPlatform(platform) {
  const badge = document.getElementById('platform-badge');
  badge.textContent = PLATFORM_NAMES[platform] ?? `${platform}`;
  badge.classList.toggle('mac-only', platform === 'macos');
  let known = false;
  for (const block of document.querySelectorAll('#fps-note [data-platform]')) {
    block.hidden = block.dataset.platform !== platform;
    known ||= !block.hidden;
  }
  const pending = document.getElementById('fps-note-pending');
  pending.hidden = known;
  pending.textContent = known ? '' : `此平台（${platform}）没有 FPS 监测说明。`;
  platformNamed = true;
}

// Detection failed: say the platform is unknown, unless an earlier answer named it.
export function platformUnknown() {
  if (platformNamed) {
    return;
  }
  document.getElementById('platform-badge').textContent = '未知平台';
  document.getElementById('fps-note-pending').textContent = '无法识别平台（硬件检测失败），点击“检测硬件”重试。';
}

// The Steam line comes from running the command shown (it also writes the
// config file, which the page must not do): the button copies the command.
// The field's text is selected as well, for a web view without a clipboard.
export function setupPlatformNote() {
  const command = document.getElementById('launch-option-command');
  document.getElementById('launch-option-copy').addEventListener('click', () => {
    command.select();
    navigator.clipboard?.writeText(command.value).catch(() => {});
  });
}

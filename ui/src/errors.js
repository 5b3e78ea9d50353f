// The back end's error texts in Chinese. The back end answers in English
// (the same texts lorvane-cli prints); the page shows a known kind as a
// Chinese sentence with the original beneath it, for the names and paths it
// holds and for a search. A text of no known kind is shown as it is.
import { div } from './dom.js';

const q = (name) => name.replace(/"([^"]*)"/g, '“$1”');

// Most specific first: the first match wins.
const KINDS = [
  [/^No running process is named "(.*?)"/, (m) => `没有名为“${m[1]}”的运行中进程。请先启动游戏（在 Linux 上用 lorvane-cli launch 启动，以加载 MangoHud），再开始采集。`],
  [/^(.+?) is running without MangoHud/, (m) => `${q(m[1])} 运行时没有加载 MangoHud。请退出游戏，用 lorvane-cli launch -- 命令 重新启动它（Steam 游戏：把 lorvane-cli launch-option 输出的一行填入启动选项），再开始采集。`],
  [/^MangoHud is loaded in (.+?) but its logging control is off/, (m) => `${q(m[1])} 已加载 MangoHud，但没有开启日志控制，无法从外部开始记录。请用 lorvane-cli launch 重新启动游戏。`],
  [/^MangoHud in (.+?) writes its logs to (.+?), which does not exist/, (m) => `${q(m[1])} 中的 MangoHud 把日志写到 ${m[2]}，但该文件夹不存在。请创建它后重新开始采集。`],
  [/^MangoHud in (.+?) has no log folder/, (m) => `${q(m[1])} 中的 MangoHud 没有设置日志文件夹（output_folder），不会写出日志。`],
  [/^MangoHud in (.+?) did not answer on its control socket/, (m) => `${q(m[1])} 中的 MangoHud 没有在控制套接字上应答。它只在游戏绘制画面时应答：请把暂停或最小化的游戏切到前台，关闭连接着它的其他程序，然后重试。`],
  [/^MangoHud in (.+?) reads its settings from (.+?), which Lorvane does not read/, (m) => `${q(m[1])} 中的 MangoHud 从 ${m[2]} 读取设置，Lorvane 无法读取该文件。`],
  [/^"(.+?)" exited during the capture, which ended there with (\d+) frames/, (m) => `游戏已退出，采集已自动结束并保存：“${m[1]}”，共 ${m[2]} 帧。`],
  [/^"(.+?)" ended during the capture and its MangoHud \((.+?)\) left no frames/, (m) => `“${m[1]}”在采集过程中退出了，它的 MangoHud（${m[2]}）没有留下任何帧：这个版本只在停止记录时写日志，而游戏在第一段记录写出之前就退出了。请多采集几秒再关闭游戏。`],
  [/^(.+?) ended before the capture could start/, (m) => `${q(m[1])} 在采集开始之前就退出了。`],
  [/^MangoHud \((.+?)\) in "(.+?)" did not finish its log/, (m) => `“${m[2]}”中的 MangoHud（${m[1]}）没有按时写完日志，也没有写出任何帧。请把游戏切到前台后重试。`],
  [/^MangoHud was already logging when the capture started/, () => '开始采集时 MangoHud 已经在记录（也许上一次采集没有停止）。'],
  // Warnings beside a saved capture: what it may be missing, and why.
  [/^(.+?) writes its log only when logging stops, so the capture was logged in (\d+) pieces: about (\d+) frames \((\d+) ms\)/, (m) => `${m[1]} 只在停止记录时写日志，所以这次采集分 ${m[2]} 段记录，段与段之间约 ${m[3]} 帧（${m[4]} 毫秒）没有记下。`],
  [/^the game exited during the capture, so the capture's last ([\d.]+) s were lost/, (m) => `游戏在采集中退出，最后 ${m[1]} 秒的帧没有留下（这个版本的 MangoHud 只在停止记录时写日志，采集按段记录，保住了之前的部分）。`],
  [/^MangoHud did not finish its log, so the capture's last ([\d.]+) s were lost/, (m) => `MangoHud 没有写完日志，采集的最后 ${m[1]} 秒没有留下。`],
  [/^MangoHud wrote no log of (\d+) s of the capture/, (m) => `MangoHud 有 ${m[1]} 秒的采集没有写出日志。`],
  [/^the capture was interrupted .*: the frames after the first (\d+) were not read/, (m) => `采集被中断，只读取了前 ${m[1]} 帧。`],
  [/^Frames may be missing: /, () => '可能缺少部分帧。'],
  [/^PresentMon saw no frames of (.+)/, (m) => `PresentMon 没有看到 ${m[1]} 的任何帧。`],
  [/^No frames were captured/, () => '没有采集到任何帧，未保存到历史。'],
  [/^No FPS monitoring session is active/, () => '当前没有正在进行的采集。'],
  [/^No capture with id (\d+)/, (m) => `找不到编号为 ${m[1]} 的采集（可能已被删除）。`],
  [/^Cannot export to (.+): a file of that name exists/, (m) => `无法导出到 ${m[1]}：已有同名文件。`],
  [/the disk is full/, () => '磁盘已满，无法写入。'],
  [/is read-only or cannot be written/, () => '文件夹是只读的，或没有写入权限。'],
  [/[Pp]ermission denied|[Oo]peration not permitted|Access is denied/, () => '没有权限。'],
  [/^PresentMon\.exe not found/, () => '找不到 PresentMon.exe。请把它放在程序旁边的 bin/ 文件夹中。'],
  [/^PresentMon exited right after starting/, () => 'PresentMon 启动后立即退出了。'],
  [/^Failed to start PresentMon/, () => 'PresentMon 无法启动。'],
  [/^Invalid process name/, () => '进程名无效。'],
  [/is a symbolic link; Lorvane does not open its history through links/, () => '采集历史文件是一个符号链接，Lorvane 不会通过链接打开历史。请删除该链接后重试。'],
  [/the capture history .+ is damaged/, () => '采集历史文件已损坏；下次启动 Lorvane 时会把它移到一旁并新建一个。'],
  [/written by a newer Lorvane/, () => '采集历史由更新版本的 Lorvane 写入，这个版本不能打开它。'],
  [/^A capture's name is at most (\d+) characters/, (m) => `采集名称最多 ${m[1]} 个字符。`],
  [/^A capture's name cannot hold/, () => '采集名称不能包含换行或控制字符。'],
  [/^A capture's note is at most (\d+) characters/, (m) => `采集备注最多 ${m[1]} 个字符。`],
  [/^A capture's note cannot hold/, () => '采集备注不能包含换行以外的控制字符。'],
  [/: it is a symbolic link \(Lorvane does not write through links\)/, () => '该位置是一个符号链接，Lorvane 不会通过链接写入文件。'],
  [/^Command (\S+) not allowed by ACL/, (m) => `此窗口无权执行命令 ${m[1]}。`],
  // The capture hotkey (Windows).
  [/^(\S+) is held by another program: choose another key/, (m) => `${m[1]} 已被其他程序占用，请换一个快捷键。`],
  [/would take a key used for typing/, () => '这个按键用于打字，请加上 Ctrl、Alt 或 Win。'],
  [/^"(.*)" does not end in a key of F1-F24, A-Z or 0-9/, (m) => `“${m[1]}”不是有效的快捷键：最后一个必须是 F1–F24、A–Z 或 0–9 中的一个键。`],
  [/is not one of Ctrl, Alt, Shift, Win/, () => '修饰键只能是 Ctrl、Alt、Shift 或 Win。'],
  [/names a modifier twice/, () => '同一个修饰键写了两次。'],
  [/^no key was given/, () => '请输入快捷键。'],
  [/^(\S+) works until Lorvane closes, but was not kept/, (m) => `快捷键 ${m[1]} 已生效，但没能保存，下次启动 Lorvane 时不会保留。`],
  [/^Cannot open the capture history/, () => '无法打开采集历史。'],
];

// { text, original }: the Chinese sentence and the back end's own text, or
// the text as it is and no original when its kind is not known.
export function explainError(error) {
  const original = `${error}`;
  for (const [pattern, sentence] of KINDS) {
    const match = original.match(pattern);
    if (match) {
      return { text: sentence(match), original };
    }
  }
  return { text: original, original: null };
}

// An error line: `prefix` and the Chinese sentence, the original beneath.
export function errorLine(prefix, error, className = 'error') {
  const { text, original } = explainError(error);
  const line = div(className);
  line.append(div('error-text', `${prefix}${text}`));
  if (original) {
    line.append(div('error-original', original));
  }
  return line;
}

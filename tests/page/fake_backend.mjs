// A fake back end for the capture section, run in the page before its
// scripts: the capture commands over an in-page history, every call recorded
// in window.__calls. `seed` holds saved captures, the running games and what
// can be captured, and the texts to fail with.
export function installFakeBackend(seed) {
  // get_capture's "chart" for a capture short enough to be sent whole (the back
  // end reduces only captures of more than 8000 frames, which no page test needs).
  const wholeSeries = (frames) => {
    const t = [];
    let end = 0;
    for (const ms of frames) {
      end += ms;
      t.push(end / 1000);
    }
    return { t, ms: [...frames] };
  };
  const state = {
    running: null,
    captures: seed.captures.map(({ frames, ...c }) => ({ ...c, chart: wholeSeries(frames) })),
    nextId: 100,
    // A set's `pooled_capture` (as savedCapture makes one) is what get_set {pooled} answers.
    sets: (seed.sets ?? []).map(({ pooled_capture, ...set }) => ({
      ...set,
      pooledCapture: pooled_capture && (({ frames, ...c }) => ({ ...c, chart: wholeSeries(frames) }))(pooled_capture),
    })),
    lastSavedId: null,
    lastSaveError: null,
    lastWarnings: [],
    games: seed.games,
    // What list_capture_targets answers; by default every game, ready. A test
    // changes it as games come and go.
    dialogAnswers: [...(seed.dialogAnswers ?? [])],
    targets: seed.targets ?? seed.games.map(({ process_name, pid, game_name }) => ({
      process_name, pid, game_name, ready: true, missing: null,
    })),
    gameExited: null,
    // The Windows window's capture hotkey; no seed.hotkey: a window without one (Linux).
    hotkey: seed.hotkey ?? null,
    // The automatic capture's setting as get_auto_capture answers it.
    autoCapture: seed.autoCapture ?? { enabled: false, delay_secs: 10, duration_secs: 60 },
    // The captured game exits: the back end ends the capture itself and saves
    // it, as a stop would, and says so in get_capture_progress.
    exitGame: () => {
      const { total_frames } = saveRun();
      state.gameExited = `"${state.lastProcess}" exited during the capture, which ended there with ${total_frames} frames`;
    },
  };
  const summary = ({ chart, ...rest }) => rest;
  const stats = (frames) => {
    const total = frames.reduce((a, b) => a + b, 0);
    const sorted = [...frames].sort((a, b) => a - b);
    return {
      avg_fps: (frames.length * 1000) / total,
      fps_1_low: 1000 / sorted[Math.floor((frames.length - 1) * 0.99)],
      fps_01_low: 1000 / sorted[Math.floor((frames.length - 1) * 0.999)],
      max_fps: 1000 / sorted[0],
      min_fps: 1000 / sorted[sorted.length - 1],
      total_frames: frames.length,
      duration_secs: total / 1000,
    };
  };
  // Ends the running capture and saves it: 3000 frames of about 7 ms with one
  // 250 ms spike in the middle.
  const saveRun = () => {
    const frames = Array.from({ length: 3000 }, (_, i) => (i === 1500 ? 250 : 6.5 + (i % 7) * 0.25));
    const capture = {
      id: state.nextId++,
      game_name: 'Counter-Strike 2',
      process_name: state.running.processName,
      source: 'PresentMon',
      started_at_ms: Date.UTC(2026, 11, 16, 9, 30, 0),
      ...stats(frames),
      hardware: { cpu: 'AMD Ryzen 7', gpu: 'RTX 3070', ram: '31.9 GB', os: 'Debian 12' },
      chart: wholeSeries(frames),
    };
    state.captures.push(capture);
    state.lastSavedId = capture.id;
    state.lastProcess = capture.process_name;
    state.running = null;
    return capture;
  };
  // The hotkey ends the capture: saved as a stop saves it.
  state.stopByHotkey = () => saveRun();
  const commands = {
    detect_hardware: () => seed.hardware,
    scan_running_games: () => state.games,
    list_capture_targets: () => {
      if (seed.targetsError) throw seed.targetsError;
      return state.targets;
    },
    start_fps_monitor: ({ processName }) => {
      if (seed.startError) throw seed.startError;
      state.running = { processName, at: performance.now() };
      state.lastSavedId = null;
      state.lastSaveError = null;
      state.lastWarnings = [];
      state.gameExited = null;
      return null;
    },
    get_capture_progress: () => {
      const elapsed = state.running ? (performance.now() - state.running.at) / 1000 : 0;
      return {
        running: !!state.running,
        elapsed_secs: elapsed,
        frames: Math.floor(elapsed * 144),
        recent_fps: state.running ? 144.2 : null,
        last_saved_id: state.lastSavedId,
        last_save_error: state.lastSaveError,
        last_warnings: state.lastWarnings,
        game_exited: state.gameExited,
      };
    },
    stop_fps_monitor: () => {
      if (!state.running) throw 'No FPS monitoring session is active';
      state.lastWarnings = seed.stopWarnings ?? [];
      if (seed.noFramesText) {
        // No frames: the zero answer, nothing saved, the reason kept for get_capture_progress.
        state.running = null;
        state.lastSaveError = seed.noFramesText;
        const zero = { avg_fps: 0, fps_1_low: 0, fps_01_low: 0, max_fps: 0, min_fps: 0, total_frames: 0 };
        const save = { saved_id: null, save_error: seed.noFramesText, warnings: state.lastWarnings };
        return { process_name: 'cs2.exe', ...zero, duration_secs: 3, ...save };
      }
      const capture = saveRun();
      const { avg_fps, fps_1_low, fps_01_low, max_fps, min_fps, total_frames, duration_secs } = capture;
      const save = { saved_id: capture.id, save_error: null, warnings: state.lastWarnings };
      return { process_name: capture.process_name, avg_fps, fps_1_low, fps_01_low, max_fps, min_fps, total_frames, duration_secs, ...save };
    },
    list_captures: () =>
      state.captures.map(summary).sort((a, b) => b.started_at_ms - a.started_at_ms || b.id - a.id),
    get_capture: ({ id }) => {
      const found = state.captures.find((c) => c.id === id);
      if (!found) throw `No capture with id ${id}`;
      return found;
    },
    delete_capture: ({ id }) => {
      const at = state.captures.findIndex((c) => c.id === id);
      if (at < 0) throw `No capture with id ${id}`;
      state.captures.splice(at, 1);
      return null;
    },
    rename_capture: ({ id, name }) => {
      const found = state.captures.find((c) => c.id === id);
      if (!found) throw `No capture with id ${id}`;
      const label = `${name ?? ''}`.trim();
      if ([...label].length > 100) throw `A capture's name is at most 100 characters (${[...label].length} given)`;
      found.label = label || null;
      return found.label;
    },
    // Sets of passes as get_set answers them, seeded whole; the user's word changes
    // only what it names (the figures across passes are the back end's to compute).
    list_sets: () => state.sets.map(({ passes, across, pooled, kept, pooledCapture, ...head }) => head),
    save_set: ({ processName, passes, passSecs, delaySecs, captureIds }) => {
      const picked = captureIds.map((id) => state.captures.find((c) => c.id === id));
      if (picked.some((c) => !c)) throw 'Cannot save the set: a capture of it is missing or already in a set';
      const set = {
        id: 50 + state.sets.length, name: '', game_name: picked[0].game_name, process_name: processName, created_at_ms: Date.UTC(2026, 11, 16, 10, 0, 0),
        plan: { passes, pass_secs: passSecs, delay_secs: delaySecs }, outlier_pct: 3, capture_ids: captureIds, excluded: captureIds.map(() => false),
        passes: picked.map((c, i) => ({ ...c, pass: i + 1, excluded: false, outlier: false })),
        kept: picked.length, across: [], pooled: { ...picked[0] },
      };
      state.sets.push(set);
      return set;
    },
    get_set: ({ id, pooled }) => {
      const found = state.sets.find((s) => s.id === id);
      if (!found) throw `No set with id ${id}`;
      const { pooledCapture, ...set } = found;
      if (!pooled) return set;
      if (!pooledCapture) throw `The test gave set ${id} no pooled capture`;
      return { ...pooledCapture, id: 0, label: set.name || null, set_id: id, passes: set.passes.length, kept: set.kept };
    },
    set_pass_excluded: ({ id, pass, excluded }) => {
      const found = state.sets.find((s) => s.id === id);
      const at = found?.passes.find((p) => p.pass === pass);
      if (!at) throw `The set ${id} has no pass ${pass}`;
      at.excluded = excluded;
      found.excluded = found.passes.map((p) => p.excluded);
      found.kept = found.passes.filter((p) => !p.excluded).length;
      return found;
    },
    set_outlier_pct: ({ id, outlierPct }) => {
      const found = state.sets.find((s) => s.id === id);
      if (!found) throw `No set with id ${id}`;
      found.outlier_pct = outlierPct;
      return found;
    },
    set_capture_note: ({ id, note }) => {
      const found = state.captures.find((c) => c.id === id);
      if (!found) throw `No capture with id ${id}`;
      const kept = `${note ?? ''}`.trim();
      if ([...kept].length > 2000) throw `A capture's note is at most 2000 characters (${[...kept].length} given)`;
      found.note = kept || null;
      return found.note;
    },
    save_report: ({ ids, set, items }) => {
      const named = items ?? (set !== undefined ? [{ set }] : ids.map((id) => ({ id })));
      for (const item of named) {
        if (item.set !== undefined ? !state.sets.some((s) => s.id === item.set) : !state.captures.some((c) => c.id === item.id)) {
          throw item.set !== undefined ? `No set with id ${item.set}` : `No capture with id ${item.id}`;
        }
      }
      return `/home/ann/Downloads/lorvane-report-${named.map((item) => item.set !== undefined ? `set${item.set}` : item.id).join('-')}.html`;
    },
    get_capture_hotkey: () => {
      if (!state.hotkey) throw 'Command get_capture_hotkey not found';
      return state.hotkey;
    },
    set_capture_hotkey: ({ key }) => {
      if (!state.hotkey) throw 'Command set_capture_hotkey not found';
      if (!/^(Ctrl\+)?(Shift\+)?F\d+$/.test(key)) throw `"${key}" would take a key used for typing: add Ctrl, Alt or Win`;
      state.hotkey = { key, registered: true, error: null };
      return state.hotkey;
    },
    get_auto_capture: () => state.autoCapture,
    set_auto_capture: ({ enabled, delaySecs, durationSecs }) => {
      const whole = (v, low, high) => Number.isInteger(v) && v >= low && v <= high;
      if (typeof enabled !== 'boolean' || !whole(delaySecs, 0, 600) || !whole(durationSecs, 1, 3600)) {
        throw 'invalid args for command `set_auto_capture`';
      }
      state.autoCapture = { enabled, delay_secs: delaySecs, duration_secs: durationSecs };
      return state.autoCapture;
    },
    export_capture: ({ id }) => {
      const failure = state.exportError ?? seed.exportError;
      if (failure) throw failure;
      return `/home/ann/Downloads/lorvane-capture-${id}.csv`;
    },
    // The file dialogs answer what the test put in state.dialogAnswers, in turn (null: cancelled).
    'plugin:dialog|open': () => state.dialogAnswers.shift() ?? null,
    'plugin:dialog|save': () => state.dialogAnswers.shift() ?? null,
    import_capture: ({ path: file }) => {
      if (/bad/.test(file)) throw `Cannot read ${file}: the file is not a frame capture this program knows`;
      const name = file.split('/').pop().replace(/\.[^.]*$/, '');
      const frames = Array.from({ length: 500 }, (_, i) => (i % 50 === 25 ? 30 : 8));
      const capture = {
        id: state.nextId++, game_name: name, process_name: 'imported.exe', source: 'MangoHud', started_at_ms: Date.UTC(2026, 11, 17, 8, 0, 0),
        ...stats(frames), hardware: { cpu: 'CPU', gpu: 'GPU', ram: '16.0 GB', os: 'OS' }, chart: wholeSeries(frames),
      };
      state.captures.push(capture);
      return { id: capture.id };
    },
    save_capture_file: ({ id, path: file }) => {
      if (!state.captures.some((c) => c.id === id)) throw `No capture with id ${id}`;
      return file;
    },
    save_picture: ({ path: file }) => file,
  };
  window.__calls = [];
  window.__backend = state;
  const reply = (message) => {
    window.__calls.push({ cmd: message.cmd, args: message.args, at: performance.now() });
    let answer;
    try {
      const command = commands[message.cmd];
      if (!command) throw `Command ${message.cmd} not found`;
      answer = { ok: true, value: command(message.args ?? {}) };
    } catch (error) {
      answer = { ok: false, error: `${error}` };
    }
    return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(answer)), seed.delay ?? 5));
  };
  window.webkit = { messageHandlers: { lorvane: { postMessage: reply } } };
}

// A saved capture for the seed: `frames` frame times around `ms` with spikes.
export function savedCapture(id, name, startedAt, ms, extra = {}) {
  const frames = Array.from({ length: 600 }, (_, i) => (i % 200 === 100 ? ms * 6 : ms));
  const total = frames.reduce((a, b) => a + b, 0);
  return {
    id,
    game_name: name,
    process_name: `${name.replace(/\W/g, '').toLowerCase() || 'x'}.exe`,
    source: 'PresentMon',
    started_at_ms: startedAt,
    avg_fps: (frames.length * 1000) / total,
    fps_1_low: 1000 / (ms * 6),
    fps_01_low: 1000 / (ms * 6),
    max_fps: 1000 / ms,
    min_fps: 1000 / (ms * 6),
    total_frames: frames.length,
    duration_secs: total / 1000,
    hardware: { cpu: 'CPU', gpu: 'GPU', ram: '16.0 GB', os: 'OS' },
    frames, // made into its chart by the fake back end
    ...extra,
  };
}


// The launcher's flow without a browser: the page's own bridge over the same
// scriptable fake of the shell that the browser tests inject, here on a bare window.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../src/bridge';
import { nextStatus, type StatusEvent, type UiStatus } from '../../src/status';
import { useLauncherFlow, type LauncherFlow } from '../../src/useLauncherFlow';
import { installFakeBridge, type Reply } from '../support/fake-bridge';
import { installRecord, sampleConfig, shellReplies, updateAvailable, upToDate } from '../support/fixtures';

const DEFAULT_DIR = '/home/tester/VelmoraGames';

function memoryStorage(entries: Record<string, string> = {}) {
  const items = new Map(Object.entries(entries));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

interface StartOptions {
  replies?: Record<string, Reply | Reply[]>;
  version?: string | null;
  storage?: ReturnType<typeof memoryStorage>;
}

// A flow started against a fake shell; by default the first launch is behind us.
async function started(opts: StartOptions = {}): Promise<LauncherFlow> {
  vi.stubGlobal('window', {});
  installFakeBridge({
    replies: { ...shellReplies(), ...opts.replies },
    version: opts.version === undefined ? '0.2.0' : opts.version,
    defaultInstallDir: DEFAULT_DIR,
    storage: null,
  });
  const flow = useLauncherFlow(nativeBridge, {
    locale: 'en-US',
    storage: opts.storage ?? memoryStorage({ first_launch: 'false' }),
  });
  await flow.start();
  return flow;
}

const calls = (cmd: string) => window.__fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const emit = (event: string, payload: unknown = null) => window.__fake.emit(event, payload);
// Lets the calls started by an event or a click answer.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('start-up', () => {
  it('loads the configuration, takes its language and defaults, checks the install, then subscribes', async () => {
    const flow = await started({ replies: { load_config: { ok: sampleConfig({ language: 'th' }) } } });
    expect(window.__fake.calls.map((c) => c.cmd)).toEqual(['load_config', 'get_disk_info', 'check_game_update']);
    expect(calls('get_disk_info')).toEqual([{ path: DEFAULT_DIR }]);
    expect(Object.keys(window.__fake.listeners)).toEqual([
      'download://progress',
      'download://complete',
      'download://error',
      'install://progress',
      'install://complete',
    ]);
    expect(flow.appVersion.value).toBe('0.2.0');
    expect(flow.lang.value).toBe('th');
    expect(flow.installPath.value).toBe(DEFAULT_DIR);
    expect(flow.disk.value.free).toBe(50 * 1073741824);
    expect(flow.options.value).toEqual({
      desktop_shortcut: true,
      start_menu_shortcut: false,
      auto_start: false,
      launch_after_install: true,
    });
    expect(flow.uiStatus.value).toBe('idle');
    expect([flow.loading.value, flow.showSettings.value, flow.fatalShown.value, flow.toastShown.value]).toEqual([
      false,
      false,
      false,
      false,
    ]);
  });

  it('opens the install settings on the first launch only', async () => {
    const storage = memoryStorage();
    expect((await started({ storage })).showSettings.value).toBe(true);
    expect(storage.getItem('first_launch')).not.toBeNull();
    expect((await started({ storage })).showSettings.value).toBe(false);
  });

  it.each([
    ['not installed', { ok: shellReplies().check_game_update.ok }, { ok: null }, 'idle', DEFAULT_DIR],
    ['up to date', { ok: upToDate() }, { ok: installRecord('/games/Velmora') }, 'installed', '/games/Velmora'],
    ['up to date, no record', { ok: upToDate() }, { ok: null }, 'installed', DEFAULT_DIR],
    [
      'an update',
      { ok: updateAvailable() },
      { ok: installRecord('/games/Velmora') },
      'update_available',
      '/games/Velmora',
    ],
    ['a failed check', { err: 'offline' }, { ok: installRecord('/games/Velmora') }, 'idle', DEFAULT_DIR],
  ])('after %s the status and folder follow the check', async (_, update, record, status, path) => {
    const flow = await started({ replies: { check_game_update: update, check_game_installed: record } });
    expect(flow.uiStatus.value).toBe(status);
    expect(flow.installPath.value).toBe(path);
  });

  it('a failed load shows the fatal screen, and a retry loads and checks again', async () => {
    const flow = await started({
      version: null,
      replies: {
        load_config: [{ err: '配置签名无效' }, { ok: sampleConfig() }],
        check_game_update: [{ err: 'no configuration' }, { ok: upToDate() }],
        check_game_installed: { ok: installRecord('/games/Velmora') },
      },
    });
    expect(flow.appVersion.value).toBe('0.1.0');
    expect(flow.fatalShown.value).toBe(true);
    expect(flow.toastShown.value).toBe(false);
    expect(flow.errorMsg.value).toBe('配置加载失败: 配置签名无效');
    expect(Object.keys(window.__fake.listeners)).toHaveLength(5);

    await flow.retryLoad();
    expect(flow.fatalShown.value).toBe(false);
    expect(flow.errorMsg.value).toBe('');
    expect(flow.gameConfig.value?.game.id).toBe('velmora');
    expect(flow.uiStatus.value).toBe('installed');
    expect(flow.installPath.value).toBe('/games/Velmora');
  });
});

describe('download, install and launch', () => {
  it('goes from the dialog through download, pause and resume, and install to the game', async () => {
    const flow = await started({ replies: { choose_install_path: { ok: '/mnt/games' } } });
    flow.openSettings();
    flow.options.value.auto_start = true;
    await flow.browseInstallPath();
    expect(flow.installPath.value).toBe('/mnt/games');
    expect(calls('get_disk_info').at(-1)).toEqual({ path: '/mnt/games' });

    await flow.submitInstall();
    expect(calls('start_download')).toEqual([{ installPath: '/mnt/games' }]);
    expect([flow.uiStatus.value, flow.showSettings.value, flow.locked.value]).toEqual(['downloading', false, true]);

    emit('download://progress', { downloaded: 9, total: 9, percent: 120, speed_bps: 0, remaining_secs: 0 });
    expect(flow.progress.value?.percent).toBe(100);

    flow.runMainAction();
    await settle();
    expect(flow.uiStatus.value).toBe('paused');
    flow.runMainAction();
    await settle();
    expect(flow.uiStatus.value).toBe('downloading');

    emit('download://complete');
    await settle();
    expect(flow.uiStatus.value).toBe('installing');
    expect(calls('install_game')).toEqual([
      {
        installBasePath: '/mnt/games',
        options: { desktop_shortcut: true, start_menu_shortcut: false, auto_start: true, launch_after_install: true },
      },
    ]);
    emit('install://complete');
    expect(flow.uiStatus.value).toBe('completed');

    flow.runMainAction();
    await settle();
    expect(calls('launch_game')).toEqual([{ installPath: '/mnt/games', executable: 'velmora-game' }]);
    expect(window.__fake.calls.map((c) => c.cmd).slice(-6)).toEqual([
      'get_disk_info',
      'start_download',
      'pause_download',
      'resume_download',
      'install_game',
      'launch_game',
    ]);
    expect(flow.errorMsg.value).toBe('');
  });

  it('a refused start shows the toast and keeps the status', async () => {
    const flow = await started({ replies: { start_download: { err: '创建安装目录失败: Permission denied' } } });
    flow.openSettings();
    await flow.submitInstall();
    expect(flow.uiStatus.value).toBe('idle');
    expect(flow.toastShown.value).toBe(true);
    expect(flow.errorMsg.value).toBe('下载失败: 创建安装目录失败: Permission denied');
    flow.closeToast();
    expect(flow.toastShown.value).toBe(false);
  });

  it.each([
    ['a download error', {}, () => emit('download://error', '所有分片下载失败'), '下载错误: 所有分片下载失败'],
    [
      'a failed installation',
      { install_game: { err: '解压失败: bad archive' } },
      () => emit('download://complete'),
      '安装失败: 解压失败: bad archive',
    ],
  ])('%s gives "error" and the toast; the main button then resumes', async (_, replies, fault, message) => {
    const flow = await started({ replies });
    await flow.submitInstall();
    fault();
    await settle();
    expect(flow.uiStatus.value).toBe('error');
    expect(flow.errorMsg.value).toBe(message);
    flow.runMainAction();
    await settle();
    expect(calls('resume_download')).toHaveLength(1);
    expect(flow.uiStatus.value).toBe('downloading');
  });

  it('a failed pause keeps downloading and a failed launch keeps the game ready, the launch with a toast', async () => {
    const flow = await started({
      replies: { pause_download: { err: 'no download' }, launch_game: { err: '启动游戏失败: not found' } },
    });
    await flow.submitInstall();
    flow.runMainAction();
    await settle();
    expect(flow.uiStatus.value).toBe('downloading');
    expect(flow.errorMsg.value).toBe('');

    emit('download://complete');
    emit('install://complete');
    flow.runMainAction();
    await settle();
    expect(flow.uiStatus.value).toBe('completed');
    expect(flow.errorMsg.value).toBe('启动游戏失败: 启动游戏失败: not found');
  });

  it('ignores a second start, resume or folder choice while the first is on its way', async () => {
    const flow = await started({
      replies: { start_download: { hold: true }, resume_download: { hold: true }, choose_install_path: { hold: true } },
    });
    void flow.browseInstallPath();
    void flow.browseInstallPath();
    window.__fake.release('choose_install_path', { ok: null });
    void flow.submitInstall();
    void flow.submitInstall();
    await settle();
    expect(calls('choose_install_path')).toHaveLength(1);
    expect(calls('start_download')).toHaveLength(1);
    window.__fake.release('start_download', { ok: null });
    await settle();
    expect(flow.uiStatus.value).toBe('downloading');

    emit('download://error', 'stalled');
    flow.runMainAction();
    flow.runMainAction();
    await settle();
    expect(calls('resume_download')).toHaveLength(1);
    window.__fake.release('resume_download', { ok: null });
    await settle();
    expect(flow.uiStatus.value).toBe('downloading');
  });
});

// How the flow gets into each status, through the shell's answers and events.
const reach: Record<UiStatus, { replies?: Record<string, Reply | Reply[]>; then?: (f: LauncherFlow) => unknown }> = {
  idle: {},
  downloading: { then: (f) => f.submitInstall() },
  paused: {
    then: async (f) => {
      await f.submitInstall();
      f.runMainAction();
    },
  },
  error: { then: () => emit('download://error', 'stalled') },
  installing: { replies: { install_game: { hold: true } }, then: () => emit('download://complete') },
  completed: { then: () => emit('install://complete') },
  installed: { replies: { check_game_update: { ok: upToDate() } } },
  update_available: { replies: { check_game_update: { ok: updateAvailable() } } },
};

// A flow in `status`; `replies` answer the calls after those that reached it.
async function flowIn(status: UiStatus, replies: Record<string, Reply> = {}): Promise<LauncherFlow> {
  const merged: Record<string, Reply | Reply[]> = { ...reach[status].replies };
  for (const [cmd, reply] of Object.entries(replies)) {
    const first = merged[cmd];
    merged[cmd] = first ? [first as Reply, reply] : reply;
  }
  const flow = await started({ replies: merged });
  await reach[status].then?.(flow);
  await settle();
  expect(flow.uiStatus.value).toBe(status);
  return flow;
}

describe('statuses', () => {
  // What a click of the main button does in each status: the command it sends,
  // or "dialog" when it opens the install settings.
  it.each([
    ['idle', 'dialog'],
    ['downloading', 'pause_download'],
    ['paused', 'resume_download'],
    ['error', 'resume_download'],
    ['installing', 'nothing'],
    ['completed', 'launch_game'],
    ['installed', 'launch_game'],
    ['update_available', 'dialog'],
  ] as [UiStatus, string][])('in "%s" the main button does: %s', async (status, effect) => {
    const flow = await flowIn(status);
    const before = window.__fake.calls.length;
    flow.runMainAction();
    await settle();
    const sent = window.__fake.calls.slice(before).map((c) => c.cmd);
    if (effect === 'dialog') {
      expect([sent, flow.showSettings.value]).toEqual([[], true]);
    } else if (effect === 'nothing') {
      expect([sent, flow.showSettings.value]).toEqual([[], false]);
    } else {
      expect(sent).toEqual([effect]);
    }
  });

  // The native events move the status from every status alike, as the
  // transition table says; so does a failed installation.
  const events: [string, StatusEvent[], (() => void) | null, Record<string, Reply>][] = [
    ['download://error', ['downloadFailed'], () => emit('download://error', 'x'), {}],
    ['install://complete', ['installCompleted'], () => emit('install://complete'), {}],
    ['download://complete', ['installStarted'], () => emit('download://complete'), { install_game: { hold: true } }],
    [
      'download://complete, the installation failing',
      ['installStarted', 'installFailed'],
      () => emit('download://complete'),
      { install_game: { err: 'disk full' } },
    ],
  ];
  const cases = events.flatMap(([name, steps, fire, replies]) =>
    (Object.keys(reach) as UiStatus[]).map((from) => [name, from, steps, fire, replies] as const),
  );
  it.each(cases)('%s in "%s" leads where the table says', async (_, from, steps, fire, replies) => {
    const flow = await flowIn(from, replies);
    fire?.();
    await settle();
    expect(flow.uiStatus.value).toBe(steps.reduce(nextStatus, from));
  });

  it('a pause answered after the installation began shows "paused" until the installation completes', async () => {
    const flow = await flowIn('downloading', { pause_download: { hold: true }, install_game: { hold: true } });
    flow.runMainAction();
    emit('download://complete');
    await settle();
    expect(flow.uiStatus.value).toBe('installing');
    window.__fake.release('pause_download', { ok: null });
    await settle();
    expect(flow.uiStatus.value).toBe('paused');
    emit('install://complete');
    expect(flow.uiStatus.value).toBe('completed');
  });
});

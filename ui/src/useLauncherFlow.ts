// The launcher's flow: load the configuration, check what is installed, then
// download, install and launch the game, driven by the player's clicks and the
// native side's events. It holds the page's state; the components only show it.
// Every native call goes through the given bridge, so tests drive the flow
// with a fake and without a browser.

import { computed, ref } from 'vue';
import { bridge as currentBridge, errorText, type Bridge } from './bridge';
import { detectLanguage } from './i18n';
import { clampPercent } from './format';
import {
  MAIN_BUTTON_ACTION,
  nextStatus,
  settingsLocked,
  type MainAction,
  type StatusEvent,
  type UiStatus,
} from './status';
import { isFirstLaunch, markLaunched } from './firstLaunch';
import type { DiskInfo, DownloadProgress, GameConfig, InstallOptions } from './types';

// The version shown when the shell does not answer the version query. It is not
// the launcher's own version (the shell answers that): players and support read
// "v0.1.0" as "the version is unknown".
export const VERSION_WHEN_UNANSWERED = '0.1.0';

export interface FlowSetup {
  // The language the web view reports for the user (navigator.language by default).
  locale?: string;
  // Where the first launch is remembered (localStorage by default).
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

export function useLauncherFlow(native: Bridge = currentBridge(), setup: FlowSetup = {}) {
  // ---- state ----
  const loading = ref(true);
  const gameConfig = ref<GameConfig | null>(null);
  const uiStatus = ref<UiStatus>('idle');
  const progress = ref<DownloadProgress | null>(null);
  const installPath = ref('');
  const showSettings = ref(false);
  const errorMsg = ref('');
  const appVersion = ref('');
  const options = ref<InstallOptions>({
    desktop_shortcut: true,
    start_menu_shortcut: true,
    auto_start: false,
    launch_after_install: true,
  });
  const disk = ref<DiskInfo>({ total: 0, free: 0 });
  const lang = ref(detectLanguage(setup.locale ?? navigator.language));

  const locked = computed(() => settingsLocked(uiStatus.value));
  const fatalShown = computed(() => errorMsg.value !== '' && !gameConfig.value && !loading.value);
  const toastShown = computed(() => errorMsg.value !== '' && !!gameConfig.value);

  // Reports a failure in the toast (or the fatal screen) and on the console.
  function fail(prefix: string, e: unknown, toConsole = true): void {
    const msg = prefix + errorText(e);
    errorMsg.value = msg;
    if (toConsole) console.error(msg);
  }

  // Moves the status by the transition table.
  function apply(event: StatusEvent): void {
    uiStatus.value = nextStatus(uiStatus.value, event);
  }

  // ---- operations ----
  async function loadConfig(): Promise<void> {
    loading.value = true;
    errorMsg.value = '';
    try {
      const cfg = await native.invoke('load_config');
      gameConfig.value = cfg;
      if (cfg.language) lang.value = cfg.language;
      installPath.value = native.defaultInstallDir();
      options.value = {
        desktop_shortcut: cfg.install.desktop_shortcut_default,
        start_menu_shortcut: cfg.install.start_menu_shortcut_default,
        auto_start: cfg.install.auto_start_default,
        launch_after_install: cfg.install.launch_after_install_default,
      };
      console.log('✅ 配置加载成功:', cfg.game.name, '语言:', lang.value);
      await refreshDiskInfo();
      if (isFirstLaunch(setup.storage)) {
        showSettings.value = true;
        markLaunched(setup.storage);
      }
    } catch (e) {
      fail('配置加载失败: ', e);
    }
    loading.value = false;
  }

  async function checkInstall(): Promise<void> {
    try {
      const info = await native.invoke('check_game_update');
      console.log('📦 安装状态检查:', info);
      switch (info?.status) {
        case 'not_installed':
          apply('checkSaysNotInstalled');
          console.log('ℹ️  游戏未安装');
          break;
        case 'up_to_date': {
          apply('checkSaysUpToDate');
          console.log('✅ 游戏已安装: v' + info.current_version);
          const record = await native.invoke('check_game_installed');
          if (record) {
            installPath.value = record.install_path;
            console.log('📂 安装路径: ' + record.install_path);
          }
          break;
        }
        case 'update_available': {
          apply('checkSaysUpdateAvailable');
          console.log('🔄 发现新版本: ' + info.current_version + ' → ' + info.latest_version);
          // The recorded folder is passed on unchanged as the base of the update.
          const record = await native.invoke('check_game_installed');
          if (record) installPath.value = record.install_path;
          break;
        }
      }
    } catch (e) {
      console.error('检查安装状态失败:', e);
      apply('checkFailed');
    }
  }

  async function retryLoad(): Promise<void> {
    await loadConfig();
    if (gameConfig.value) await checkInstall();
  }

  async function refreshDiskInfo(): Promise<void> {
    try {
      disk.value = await native.invoke('get_disk_info', { path: installPath.value });
    } catch (e) {
      console.error('获取磁盘信息失败:', e);
    }
  }

  // The folder chooser is not modal: while one is open, further clicks of the
  // browse button are ignored rather than opening a second chooser.
  let choosingFolder = false;

  async function browseInstallPath(): Promise<void> {
    if (choosingFolder) return;
    choosingFolder = true;
    try {
      const chosen = await native.invoke('choose_install_path');
      if (chosen) {
        installPath.value = chosen;
        await refreshDiskInfo();
      }
    } catch (e) {
      fail('选择路径失败: ', e, false);
    } finally {
      choosingFolder = false;
    }
  }

  // The status stays as it was until start_download answers (it first asks the
  // server for the size), so the dialog can be opened and started again meanwhile;
  // such a second start is ignored: two would run two download loops over one file.
  let startPending = false;

  async function startDownload(): Promise<void> {
    if (startPending) return;
    startPending = true;
    try {
      await native.invoke('start_download', { installPath: installPath.value });
      apply('downloadStarted');
      showSettings.value = false;
    } catch (e) {
      fail('下载失败: ', e);
    } finally {
      startPending = false;
    }
  }

  function submitInstall(): Promise<void> {
    showSettings.value = false;
    return startDownload();
  }

  async function runInstall(): Promise<void> {
    apply('installStarted');
    const o = options.value;
    try {
      await native.invoke('install_game', {
        installBasePath: installPath.value,
        options: {
          desktop_shortcut: o.desktop_shortcut,
          start_menu_shortcut: o.start_menu_shortcut,
          auto_start: o.auto_start,
          launch_after_install: o.launch_after_install,
        },
      });
    } catch (e) {
      fail('安装失败: ', e);
      apply('installFailed');
    }
  }

  // While a pause or resume call is on its way, further clicks of the main button
  // for either are ignored: a second resume would start a second download loop on
  // the native side over the same file.
  let pauseOrResumePending = false;

  async function pauseOrResume(
    cmd: 'pause_download' | 'resume_download',
    done: StatusEvent,
    failure: string,
  ): Promise<void> {
    if (pauseOrResumePending) return;
    pauseOrResumePending = true;
    try {
      await native.invoke(cmd);
      apply(done);
    } catch (e) {
      console.error(failure, e);
    } finally {
      pauseOrResumePending = false;
    }
  }

  async function launchGame(): Promise<void> {
    if (!gameConfig.value) return;
    try {
      await native.invoke('launch_game', {
        installPath: installPath.value,
        executable: gameConfig.value.game.executable,
      });
    } catch (e) {
      fail('启动游戏失败: ', e);
    }
  }

  // A sidebar link, in the system's browser. Only the console hears of a failure.
  async function openLink(url: string): Promise<void> {
    try {
      await native.invoke('open_url', { url });
    } catch (e) {
      console.error('打开链接失败:', e);
    }
  }

  function openSettings(): void {
    showSettings.value = true;
  }

  const mainActions: Record<MainAction, () => unknown> = {
    openSettings,
    pauseDownload: () => pauseOrResume('pause_download', 'downloadPaused', '暂停失败:'),
    resumeDownload: () => pauseOrResume('resume_download', 'downloadResumed', '继续失败:'),
    launchGame,
    none: () => {},
  };

  // The main button's action in the current status.
  function runMainAction(): void {
    mainActions[MAIN_BUTTON_ACTION[uiStatus.value]]();
  }

  // ---- events ----
  async function subscribe(): Promise<void> {
    await native.listen('download://progress', (p) => {
      progress.value = { ...p, percent: clampPercent(p?.percent) };
    });
    await native.listen('download://complete', () => {
      console.log('✅ 下载完成，开始安装...');
      runInstall();
    });
    await native.listen('download://error', (message) => {
      apply('downloadFailed');
      fail('下载错误: ', message);
    });
    await native.listen('install://progress', (p) => {
      console.log('安装进度:', p);
    });
    await native.listen('install://complete', () => {
      apply('installCompleted');
      console.log('✅ 安装完成');
    });
  }

  // ---- start-up ----
  async function start(): Promise<void> {
    try {
      appVersion.value = await native.getVersion();
    } catch (e) {
      console.error('获取版本号失败:', e);
      appVersion.value = VERSION_WHEN_UNANSWERED;
    }
    await loadConfig();
    await checkInstall();
    await subscribe();
  }

  return {
    loading,
    gameConfig,
    uiStatus,
    progress,
    installPath,
    showSettings,
    errorMsg,
    appVersion,
    options,
    disk,
    lang,
    locked,
    fatalShown,
    toastShown,
    start,
    retryLoad,
    browseInstallPath,
    submitInstall,
    runMainAction,
    openLink,
    openSettings,
    closeSettings: () => {
      showSettings.value = false;
    },
    closeToast: () => {
      errorMsg.value = '';
    },
  };
}

export type LauncherFlow = ReturnType<typeof useLauncherFlow>;

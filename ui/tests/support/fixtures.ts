// A configuration as the native side answers `load_config`, with the sample
// images that the page's build carries under /dev-assets/.
import type { GameConfig } from '../../src/types';

export const GIB = 1073741824;

export function sampleConfig(overrides: Partial<GameConfig> = {}): GameConfig {
  return {
    schema_version: 1,
    game: {
      id: 'velmora',
      name: 'Velmora: Chronicles of the Tide',
      version: '1.2.0',
      package_url: 'https://downloads.example/velmora-1.2.0.zip',
      package_size: 1.5 * GIB,
      package_sha256: '',
      executable: 'velmora-game',
    },
    ui: {
      assets: {
        logo: '/dev-assets/logo.png',
        background: '/dev-assets/background.jpg',
        install_banner: '/dev-assets/install-banner.png',
      },
      download_button: {
        idle: { fill_bg: '#ffd54f', border: '#fff3c4', text: '#1a1a1a' },
        downloading: { fill_bg: '#3b82f6', border: '#93c5fd', text: '#ffffff' },
        paused: { fill_bg: '#f59e0b', text: '#1a1a1a' },
        error: { fill_bg: '#ef4444', border: '#fecaca', text: '#ffffff' },
        completed: { fill_bg: '#22c55e', border: '#bbf7d0', text: '#0b2912' },
      },
      progress_bar: {
        idle: { fill_bg: '#ffd54f', text: '#1a1a1a' },
        downloading: { fill_bg: 'linear-gradient(90deg, #2563eb, #60a5fa)', border: '#bfdbfe', text: '#ffffff' },
        paused: { fill_bg: '#f59e0b', text: '#1a1a1a' },
        completed: { fill_bg: '#22c55e', text: '#0b2912' },
      },
    },
    media_links: [
      {
        type: 'email',
        category: 'support',
        title: 'Email us',
        icon: '/dev-assets/icon-email.png',
        url: 'mailto:support@velmora.example',
      },
      {
        type: 'chat',
        category: 'social',
        title: 'Community chat',
        icon: '/dev-assets/icon-qq.png',
        url: 'https://chat.velmora.example',
      },
      {
        type: 'web',
        category: 'news',
        title: 'News',
        icon: '/dev-assets/icon-qq.png',
        url: 'https://news.velmora.example',
      },
      {
        type: 'forum',
        category: 'social',
        title: 'Forum',
        icon: '/dev-assets/icon-email.png',
        url: 'https://forum.velmora.example',
      },
    ],
    install: {
      desktop_shortcut_default: true,
      start_menu_shortcut_default: false,
      auto_start_default: false,
      launch_after_install_default: true,
    },
    signature: 'unsigned',
    ...overrides,
  };
}

// The answers of check_game_update and check_game_installed.
export function notInstalled() {
  return { status: 'not_installed', current_version: '', latest_version: '1.2.0', needs_update: false };
}

export function upToDate() {
  return { status: 'up_to_date', current_version: '1.2.0', latest_version: '1.2.0', needs_update: false };
}

export function updateAvailable() {
  return { status: 'update_available', current_version: '1.1.0', latest_version: '1.2.0', needs_update: true };
}

export function installRecord(path: string) {
  return {
    game_id: 'velmora',
    installed_version: '1.2.0',
    install_path: path,
    install_date: 1765000000,
    installed_size: 123,
  };
}

// The shell's answers for a player whose game is not installed yet.
export function shellReplies() {
  return {
    load_config: { ok: sampleConfig() },
    check_game_update: { ok: notInstalled() },
    check_game_installed: { ok: null },
    get_disk_info: { ok: { total: 500 * GIB, free: 50 * GIB } },
  };
}

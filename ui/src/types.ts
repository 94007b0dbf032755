// The native side's records as the page receives them (JSON, snake_case fields).

export interface ColorEntry {
  fill_bg: string;
  border?: string | null;
  text: string;
}

export type ColorMap = Record<string, ColorEntry>;

export interface MediaLink {
  type: string;
  category: string;
  title: string;
  icon: string;
  url: string;
}

export interface GameConfig {
  schema_version: number;
  language?: string | null;
  game: {
    id: string;
    name: string;
    version: string;
    package_url: string;
    package_size: number;
    package_sha256: string;
    executable: string;
  };
  ui: {
    assets: { logo: string; background: string; install_banner: string };
    download_button: ColorMap;
    progress_bar: ColorMap;
  };
  media_links: MediaLink[];
  install: {
    desktop_shortcut_default: boolean;
    start_menu_shortcut_default: boolean;
    auto_start_default: boolean;
    launch_after_install_default: boolean;
  };
  signature: string;
}

export interface UpdateInfo {
  status: string;
  current_version: string;
  latest_version: string;
  needs_update: boolean;
}

export interface GameInstallInfo {
  game_id: string;
  installed_version: string;
  install_path: string;
  install_date: number;
  installed_size: number;
}

export interface DiskInfo {
  total: number;
  free: number;
}

export interface DownloadProgress {
  downloaded: number;
  total: number;
  percent: number;
  speed_bps: number;
  remaining_secs: number;
}

export interface InstallOptions {
  desktop_shortcut: boolean;
  start_menu_shortcut: boolean;
  auto_start: boolean;
  launch_after_install: boolean;
}

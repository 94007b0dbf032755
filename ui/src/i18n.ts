// The page's texts in its four languages, and the lookup with its fallbacks.

export const LANGUAGES = ['zh', 'en', 'th', 'vi'] as const;

export type TextKey =
  | 'btn_idle'
  | 'btn_downloading'
  | 'btn_paused'
  | 'btn_completed'
  | 'btn_installed'
  | 'btn_update_available'
  | 'btn_installing'
  | 'btn_error'
  | 'progress_installed'
  | 'progress_update_available'
  | 'progress_installing'
  | 'settings_title'
  | 'settings_install_path'
  | 'settings_browse'
  | 'settings_disk_free'
  | 'settings_disk_required'
  | 'settings_desktop_shortcut'
  | 'settings_start_menu_shortcut'
  | 'settings_auto_start'
  | 'settings_start_install'
  | 'settings_close';

export const TEXTS: Record<(typeof LANGUAGES)[number], Record<TextKey, string>> = {
  zh: {
    btn_idle: '下载游戏',
    btn_downloading: '暂停',
    btn_paused: '继续',
    btn_completed: '打开游戏',
    btn_installed: '打开游戏',
    btn_update_available: '更新游戏',
    btn_installing: '安装中...',
    btn_error: '继续下载',
    progress_installed: '已安装',
    progress_update_available: '有新版本',
    progress_installing: '安装中',
    settings_title: '安装设置',
    settings_install_path: '安装路径',
    settings_browse: '浏览',
    settings_disk_free: '磁盘剩余',
    settings_disk_required: '所需空间',
    settings_desktop_shortcut: '在桌面创建快捷方式',
    settings_start_menu_shortcut: '在开始菜单创建快捷方式',
    settings_auto_start: '开机自启动',
    settings_start_install: '开始安装',
    settings_close: '关闭',
  },
  en: {
    btn_idle: 'Download Game',
    btn_downloading: 'Pause',
    btn_paused: 'Resume',
    btn_completed: 'Launch Game',
    btn_installed: 'Launch Game',
    btn_update_available: 'Update Game',
    btn_installing: 'Installing...',
    btn_error: 'Retry',
    progress_installed: 'Installed',
    progress_update_available: 'Update Available',
    progress_installing: 'Installing',
    settings_title: 'Install Settings',
    settings_install_path: 'Install Path',
    settings_browse: 'Browse',
    settings_disk_free: 'Disk Free',
    settings_disk_required: 'Required',
    settings_desktop_shortcut: 'Create desktop shortcut',
    settings_start_menu_shortcut: 'Create start menu shortcut',
    settings_auto_start: 'Auto start',
    settings_start_install: 'Start Install',
    settings_close: 'Close',
  },
  th: {
    btn_idle: 'ดาวน์โหลดเกม',
    btn_downloading: 'หยุดชั่วคราว',
    btn_paused: 'ดำเนินการต่อ',
    btn_completed: 'เปิดเกม',
    btn_installed: 'เปิดเกม',
    btn_update_available: 'อัปเดตเกม',
    btn_installing: 'กำลังติดตั้ง...',
    btn_error: 'ดาวน์โหลดต่อ',
    progress_installed: 'ติดตั้งแล้ว',
    progress_update_available: 'มีเวอร์ชันใหม่',
    progress_installing: 'กำลังติดตั้ง',
    settings_title: 'การตั้งค่าการติดตั้ง',
    settings_install_path: 'ตำแหน่งการติดตั้ง',
    settings_browse: 'เรียกดู',
    settings_disk_free: 'พื้นที่ว่าง',
    settings_disk_required: 'พื้นที่ที่ต้องการ',
    settings_desktop_shortcut: 'สร้างทางลัดบนเดสก์ท็อป',
    settings_start_menu_shortcut: 'สร้างทางลัดในเมนูเริ่ม',
    settings_auto_start: 'เริ่มต้นอัตโนมัติ',
    settings_start_install: 'เริ่มการติดตั้ง',
    settings_close: 'ปิด',
  },
  vi: {
    btn_idle: 'Tải Game',
    btn_downloading: 'Tạm Dừng',
    btn_paused: 'Tiếp Tục',
    btn_completed: 'Mở Game',
    btn_installed: 'Mở Game',
    btn_update_available: 'Cập Nhật',
    btn_installing: 'Đang Cài Đặt...',
    btn_error: 'Thử Lại',
    progress_installed: 'Đã Cài Đặt',
    progress_update_available: 'Có Phiên Bản Mới',
    progress_installing: 'Đang Cài Đặt',
    settings_title: 'Cài Đặt',
    settings_install_path: 'Đường Dẫn',
    settings_browse: 'Duyệt',
    settings_disk_free: 'Dung Lượng Trống',
    settings_disk_required: 'Yêu Cầu',
    settings_desktop_shortcut: 'Tạo lối tắt trên desktop',
    settings_start_menu_shortcut: 'Tạo lối tắt trong Start Menu',
    settings_auto_start: 'Tự động khởi động',
    settings_start_install: 'Bắt Đầu Cài Đặt',
    settings_close: 'Đóng',
  },
};

// The page's texts that read the same in every language.
export const FIXED_TEXTS = {
  // The main button's label while no configuration is loaded.
  buttonLoading: 'Loading...',
  // The loading overlay's caption.
  loadingConfig: '正在加载配置...',
  // The error toast's button.
  toastClose: '关闭',
} as const;

const FALLBACK_LANGUAGE = 'en';

function lookup(lang: string, key: string): string | undefined {
  if (!Object.prototype.hasOwnProperty.call(TEXTS, lang)) return undefined;
  const table = TEXTS[lang as keyof typeof TEXTS] as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// The text under `key` in `lang`; the English text when that language has no
// table or no (or an empty) text for the key; the key itself when English has none.
export function translate(key: string, lang: string): string {
  return lookup(lang, key) || lookup(FALLBACK_LANGUAGE, key) || key;
}

// The page's language from the one the web view reports for the user.
export function detectLanguage(reported: string | undefined | null): string {
  const l = (reported ?? '').toLowerCase();
  if (l.startsWith('zh')) return 'zh';
  if (l.startsWith('th')) return 'th';
  if (l.startsWith('vi')) return 'vi';
  return 'en';
}

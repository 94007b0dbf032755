// Number formats of the page: the progress text and the dialog's space lines.

import { translate } from './i18n';
import type { UiStatus } from './status';

const GIB = 1073741824;

// A progress percent limited to 0..100; a value that is no finite number counts as 0.
export function clampPercent(percent: unknown): number {
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

// The text inside the progress fill.
export function progressText(status: UiStatus, percent: number | null, lang: string): string {
  switch (status) {
    case 'installed':
      return translate('progress_installed', lang);
    case 'update_available':
      return translate('progress_update_available', lang);
    case 'installing':
      return translate('progress_installing', lang);
    default:
      if (percent === null || percent === 0) return '0%';
      // Math.round takes halves upward, so 99.5 shows as 100%.
      return Math.round(percent) + '%';
  }
}

// Bytes as gibibytes with exactly two decimals.
export function gigabytes(bytes: number): string {
  return (bytes / GIB).toFixed(2);
}

export function diskFreeLine(freeBytes: number, lang: string): string {
  return translate('settings_disk_free', lang) + ': ' + gigabytes(freeBytes) + ' GB';
}

// The required-space line; "--" stands for the number while no configuration is loaded.
export function diskRequiredLine(packageSize: number | null, lang: string): string {
  const amount = packageSize === null ? '--' : gigabytes(packageSize);
  return translate('settings_disk_required', lang) + ': ' + amount + ' GB';
}

// The launcher's statuses and what the main button and the settings controls do in each.

export const UI_STATUSES = [
  'idle',
  'downloading',
  'paused',
  'error',
  'installing',
  'completed',
  'installed',
  'update_available',
] as const;

export type UiStatus = (typeof UI_STATUSES)[number];

export type MainAction = 'openSettings' | 'pauseDownload' | 'resumeDownload' | 'launchGame' | 'none';

// The main button's click in each status. In "error" it resumes the download also
// after a failed installation: the native side then re-delivers the finished
// package, which reruns the installation.
export const MAIN_BUTTON_ACTION: Record<UiStatus, MainAction> = {
  idle: 'openSettings',
  downloading: 'pauseDownload',
  paused: 'resumeDownload',
  error: 'resumeDownload',
  installing: 'none',
  completed: 'launchGame',
  installed: 'launchGame',
  update_available: 'openSettings',
};

// While a download or an installation runs, the settings button, the dialog's
// check boxes and its start button are disabled.
export function settingsLocked(status: UiStatus): boolean {
  return status === 'downloading' || status === 'installing';
}

// The text key of the main button's label.
export function buttonLabelKey(status: UiStatus): string {
  return 'btn_' + status;
}

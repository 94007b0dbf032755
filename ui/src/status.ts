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

// What moves the status: the answers of the flow's commands and the native events.
export type StatusEvent =
  | 'checkSaysNotInstalled'
  | 'checkSaysUpToDate'
  | 'checkSaysUpdateAvailable'
  | 'checkFailed'
  | 'downloadStarted'
  | 'downloadPaused'
  | 'downloadResumed'
  | 'downloadFailed'
  | 'installStarted'
  | 'installFailed'
  | 'installCompleted';

// A row gives the next status per current status; ANY stands for every status the
// row does not name. Every row holds ANY alone: the flow's operations overlap at
// their waits and the last one to answer sets the status, whatever it was (a pause
// answered after the installation started shows "paused" until it completes).
export const ANY = '*';

export const STATUS_TRANSITIONS: Record<StatusEvent, Partial<Record<UiStatus | typeof ANY, UiStatus>>> = {
  checkSaysNotInstalled: { [ANY]: 'idle' },
  checkSaysUpToDate: { [ANY]: 'installed' },
  checkSaysUpdateAvailable: { [ANY]: 'update_available' },
  checkFailed: { [ANY]: 'idle' },
  downloadStarted: { [ANY]: 'downloading' },
  downloadPaused: { [ANY]: 'paused' },
  downloadResumed: { [ANY]: 'downloading' },
  downloadFailed: { [ANY]: 'error' },
  installStarted: { [ANY]: 'installing' },
  installFailed: { [ANY]: 'error' },
  installCompleted: { [ANY]: 'completed' },
};

// The status after `event` in `status`; a row without a match leaves the status.
export function nextStatus(status: UiStatus, event: StatusEvent): UiStatus {
  const row = STATUS_TRANSITIONS[event];
  return row[status] ?? row[ANY] ?? status;
}

// While a download or an installation runs, the settings button, the dialog's
// check boxes and its start button are disabled.
export function settingsLocked(status: UiStatus): boolean {
  return status === 'downloading' || status === 'installing';
}

// The text key of the main button's label.
export function buttonLabelKey(status: UiStatus): string {
  return 'btn_' + status;
}

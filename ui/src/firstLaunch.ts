// The one thing the page keeps between runs: the local-storage key "first_launch".
// Any stored value counts as present. Storage that cannot be read counts as
// absent and a failed write is ignored, so the page never fails over it.

const KEY = 'first_launch';

export function isFirstLaunch(storage?: Pick<Storage, 'getItem'>): boolean {
  try {
    return (storage ?? localStorage).getItem(KEY) === null;
  } catch {
    return true;
  }
}

export function markLaunched(storage?: Pick<Storage, 'setItem'>): void {
  try {
    (storage ?? localStorage).setItem(KEY, 'false');
  } catch {
    // Nothing to do: the dialog opens again next time.
  }
}

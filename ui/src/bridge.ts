// Everything the page asks of the native side goes through this one object, so
// tests can hand the page a fake in its place (setBridge).

import * as native from './native';

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  // Subscribes to an event; the handler receives the event's payload.
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<void>;
  getVersion(): Promise<string>;
  defaultInstallDir(): string;
}

export const nativeBridge: Bridge = {
  invoke: (cmd, args = {}) => native.invoke(cmd, args),
  listen: async (event, handler) => {
    // The page keeps its subscriptions for its whole life, so the unsubscribe
    // function is not kept.
    await native.listen(event, (e) => handler(e.payload as never));
  },
  getVersion: () => native.getVersion(),
  defaultInstallDir: () => native.defaultInstallDir(),
};

let current: Bridge = nativeBridge;

export function bridge(): Bridge {
  return current;
}

export function setBridge(b: Bridge): void {
  current = b;
}

// A failure's text as the bridge delivers it: the native side rejects with its
// message text; anything else is shown by its own message or string form.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export { DRAG_REGION_ATTRIBUTE } from './native';

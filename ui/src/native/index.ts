// The page's side of the bridge to the native shell. The shell injects one global
// object, `window.__VELMORA__`, at document start; this module is the only place
// that touches it, so the rest of the page (and its tests) depend on this API only.
//
//   invoke(cmd, args)      resolves with the command's JSON result, rejects with its
//                          error text (a string). Own commands by name ("get_disk_info");
//                          shell operations as "area|operation" ("app|version"); a shell
//                          operation outside the page's grant is refused with
//                          "Command {} not allowed by ACL", an unknown command with
//                          "Command {} not found".
//   listen(event, handler) resolves to the unsubscribe function; the handler gets
//                          { event, id, payload } for each event, in emission order.
//   app.getVersion() / getName() / getIdentifier()
//   defaultInstallDir      the platform's default install folder (absolute path;
//                          on Linux "VelmoraGames" in the user's home)
//   dragRegionAttribute    'data-drag-region': a primary press on an element with it
//                          (not on a button, link or field inside it, nor on a part
//                          marked data-no-drag) moves the window; a double press
//                          toggles maximise.

export interface NativeEvent<T> {
  event: string;
  id?: number; // the subscription that received it
  payload: T;
}

export type UnlistenFn = () => void;

interface InjectedBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: NativeEvent<unknown>) => void): Promise<UnlistenFn>;
  app: {
    getVersion(): Promise<string>;
    getName(): Promise<string>;
    getIdentifier(): Promise<string>;
  };
  // The platform's default install folder (an absolute path).
  defaultInstallDir: string;
  // The attribute that marks the window's caption (same as DRAG_REGION_ATTRIBUTE).
  dragRegionAttribute?: string;
}

declare global {
  interface Window {
    __VELMORA__?: InjectedBridge;
  }
}

// The attribute the page puts on the element that acts as the window's caption
// (besides its CSS drag region): a primary-button press there moves the window.
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

function bridge(): InjectedBridge {
  const b = window.__VELMORA__;
  if (!b) throw new Error('native bridge is not available');
  return b;
}

// Calls a native command; resolves with its JSON result, rejects with its error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

// Subscribes to a native event; resolves to the function that unsubscribes.
export function listen<T = unknown>(event: string, handler: (e: NativeEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (e: NativeEvent<unknown>) => void);
}

export function getVersion(): Promise<string> {
  return bridge().app.getVersion();
}

export function defaultInstallDir(): string {
  return bridge().defaultInstallDir;
}

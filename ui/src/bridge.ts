// Everything the page asks of the native side goes through this one object, so
// tests can hand the page a fake in its place (setBridge).

import * as native from './native';
import type { DiskInfo, DownloadProgress, GameConfig, GameInstallInfo, InstallOptions, UpdateInfo } from './types';

type NoArgs = Record<string, never>;

// The native commands the page calls: each one's named arguments and its answer
// (null for the commands that answer nothing).
export interface Commands {
  load_config: { args: NoArgs; answer: GameConfig };
  check_game_update: { args: NoArgs; answer: UpdateInfo };
  check_game_installed: { args: NoArgs; answer: GameInstallInfo | null };
  get_disk_info: { args: { path: string }; answer: DiskInfo };
  choose_install_path: { args: NoArgs; answer: string | null };
  start_download: { args: { installPath: string }; answer: null };
  pause_download: { args: NoArgs; answer: null };
  resume_download: { args: NoArgs; answer: null };
  install_game: { args: { installBasePath: string; options: InstallOptions }; answer: null };
  launch_game: { args: { installPath: string; executable: string }; answer: null };
  open_url: { args: { url: string }; answer: null };
  window_minimize: { args: NoArgs; answer: null };
  window_close: { args: NoArgs; answer: null };
}

export type Command = keyof Commands;

// The native events the page subscribes to, each with its payload.
export interface Events {
  'download://progress': DownloadProgress;
  'download://complete': null;
  'download://error': string;
  'install://progress': unknown;
  'install://complete': null;
}

export type EventName = keyof Events;

// A command without arguments is called with its name alone.
type ArgsOf<C extends Command> = Commands[C]['args'] extends NoArgs ? [] : [args: Commands[C]['args']];

export interface Bridge {
  invoke<C extends Command>(cmd: C, ...args: ArgsOf<C>): Promise<Commands[C]['answer']>;
  // Subscribes to an event; the handler receives the event's payload.
  listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<void>;
  getVersion(): Promise<string>;
  defaultInstallDir(): string;
}

export const nativeBridge: Bridge = {
  invoke: (cmd, ...args) => native.invoke(cmd, args[0] ?? {}),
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

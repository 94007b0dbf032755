// A scriptable stand-in for the shell's injected bridge (window.__VELMORA__).
// `installFakeBridge` runs in the page before any of its scripts: the test
// hands it the replies per command, and drives it later through window.__fake.

export type Reply = { ok?: unknown; err?: string; hold?: true };

export interface FakeSetup {
  replies: Record<string, Reply | Reply[]>;
  version: string | null; // null: the version query fails
  defaultInstallDir: string;
  storage: Record<string, string> | null; // written to localStorage before the page runs
}

export interface FakeControl {
  calls: { cmd: string; args: Record<string, unknown> }[];
  listeners: Record<string, ((e: { event: string; payload: unknown }) => void)[]>;
  setReply(cmd: string, reply: Reply | Reply[]): void;
  emit(event: string, payload: unknown): void;
  release(cmd: string, reply: Reply): void;
  pending(cmd: string): number;
}

declare global {
  interface Window {
    __fake: FakeControl;
  }
}

// Serialised into the page by Playwright: it must not use anything from outside.
export function installFakeBridge(setup: FakeSetup): void {
  const replies: Record<string, Reply | Reply[]> = setup.replies;
  const held: Record<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }[]> = {};
  const control: FakeControl = {
    calls: [],
    listeners: {},
    setReply(cmd, reply) {
      replies[cmd] = reply;
    },
    emit(event, payload) {
      for (const h of control.listeners[event] ?? []) h({ event, payload });
    },
    release(cmd, reply) {
      const p = (held[cmd] ?? []).shift();
      if (!p) throw new Error('no held call of ' + cmd);
      if (reply.err !== undefined) p.reject(reply.err);
      else p.resolve(reply.ok ?? null);
    },
    pending(cmd) {
      return (held[cmd] ?? []).length;
    },
  };

  // A list of replies is used in order, its last one for every later call.
  function nextReply(cmd: string): Reply {
    const r = replies[cmd];
    if (r === undefined) return { ok: null };
    if (Array.isArray(r)) return r.length > 1 ? (r.shift() as Reply) : r[0];
    return r;
  }

  window.__fake = control;
  window.__VELMORA__ = {
    invoke(cmd, args) {
      control.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const r = nextReply(cmd);
      if (r.hold) return new Promise((resolve, reject) => (held[cmd] ??= []).push({ resolve, reject }));
      if (r.err !== undefined) return Promise.reject(r.err);
      return Promise.resolve(r.ok === undefined ? null : JSON.parse(JSON.stringify(r.ok)));
    },
    listen(event, handler) {
      (control.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    app: {
      getVersion: () =>
        setup.version === null ? Promise.reject('version unavailable') : Promise.resolve(setup.version),
      getName: () => Promise.resolve('Velmora Launcher'),
      getIdentifier: () => Promise.resolve('com.velmora.game-launcher'),
    },
    defaultInstallDir: setup.defaultInstallDir,
  };
  if (setup.storage) for (const [k, v] of Object.entries(setup.storage)) localStorage.setItem(k, v);
}

// Serves the built page (dist/) on 127.0.0.1 and opens it in Debian's Chromium
// through playwright-core, with the fake bridge injected before the page loads.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, mkdirSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type ConsoleMessage, type Page } from 'playwright-core';
import { installFakeBridge, type FakeSetup, type Reply } from '../support/fake-bridge';
import { shellReplies } from '../support/fixtures';

const UI_ROOT = resolve(__dirname, '../..');
const DIST = join(UI_ROOT, 'dist');
export const ARTIFACTS = join(UI_ROOT, 'test-artifacts');

const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--headless',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
};

// A static server over dist/ that answers unknown paths with index.html, as the shell does.
function serve(): Promise<{ server: Server; origin: string }> {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('dist/index.html is missing: run `npm run build` first');
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || path === '/' || !existsSync(file)) file = join(DIST, 'index.html');
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => {
      const addr = server.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      ok({ server, origin: `http://127.0.0.1:${port}` });
    });
  });
}

export const DEFAULT_DIR = '/home/player/VelmoraGames';

export interface OpenOptions {
  replies?: Record<string, Reply | Reply[]>;
  version?: string | null;
  locale?: string;
  // Local storage before the page runs; by default the first launch is behind us.
  storage?: Record<string, string> | null;
  context?: BrowserContext;
}

export interface Opened {
  page: Page;
  context: BrowserContext;
  console: { type: string; text: string }[];
}

export class Harness {
  private browser!: Browser;
  private server!: Server;
  origin = '';

  async start(): Promise<void> {
    mkdirSync(ARTIFACTS, { recursive: true });
    const s = await serve();
    this.server = s.server;
    this.origin = s.origin;
    this.browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    await new Promise((ok) => this.server?.close(ok));
  }

  newContext(locale = 'en-US'): Promise<BrowserContext> {
    return this.browser.newContext({ viewport: { width: 1000, height: 625 }, locale });
  }

  // Opens the page and waits until its start-up has subscribed to the five events.
  async open(opts: OpenOptions = {}, waitForStartup = true): Promise<Opened> {
    const context = opts.context ?? (await this.newContext(opts.locale));
    const page = await context.newPage();
    const messages: { type: string; text: string }[] = [];
    page.on('console', (m: ConsoleMessage) => messages.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
    const setup: FakeSetup = {
      replies: { ...shellReplies(), ...opts.replies },
      version: opts.version === undefined ? '0.2.0' : opts.version,
      defaultInstallDir: DEFAULT_DIR,
      storage: opts.storage === undefined ? { first_launch: 'false' } : opts.storage,
    };
    await page.addInitScript(installFakeBridge, setup);
    await page.goto(this.origin + '/');
    if (waitForStartup) await subscribed(page);
    return { page, context, console: messages };
  }
}

export async function subscribed(page: Page): Promise<void> {
  await page.waitForFunction(() => Object.keys(window.__fake?.listeners ?? {}).length === 5);
}

// Helpers that act on the page.
export const ui = {
  mainButton: (p: Page) => p.locator('.download-btn'),
  progressText: (p: Page) => p.locator('.progress-text'),
  settingsButton: (p: Page) => p.locator('.win-btn[title="Settings"]'),
  dialog: (p: Page) => p.locator('.install-mask'),
  toast: (p: Page) => p.locator('.error-toast'),
  fatal: (p: Page) => p.locator('.fatal-error'),
  calls: (p: Page, cmd?: string) => p.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd),
  emit: (p: Page, event: string, payload: unknown = null) =>
    p.evaluate(([e, pl]) => window.__fake.emit(e as string, pl), [event, payload] as const),
  setReply: (p: Page, cmd: string, reply: Reply | Reply[]) =>
    p.evaluate(([c, r]) => window.__fake.setReply(c as string, r as Reply), [cmd, reply] as const),
  release: (p: Page, cmd: string, reply: Reply) =>
    p.evaluate(([c, r]) => window.__fake.release(c as string, r as Reply), [cmd, reply] as const),
  pending: (p: Page, cmd: string) => p.evaluate((c) => window.__fake.pending(c), cmd),
  // Lets the width, opacity and colour transitions settle before the picture.
  shot: async (p: Page, name: string) => {
    await p.waitForTimeout(400);
    await p.screenshot({ path: join(ARTIFACTS, name + '.png') });
  },
};

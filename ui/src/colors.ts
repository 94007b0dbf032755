// Colours of the main button and of the progress fill, looked up in the
// configuration's colour maps by a key derived from the status.

import type { ColorEntry, ColorMap } from './types';
import type { UiStatus } from './status';

type KeyRule = string | { key: string; fallback: string };

const BUTTON_KEYS: Record<UiStatus, KeyRule> = {
  idle: 'idle',
  downloading: 'downloading',
  paused: 'paused',
  error: 'error',
  installing: 'downloading',
  completed: 'completed',
  installed: { key: 'installed', fallback: 'completed' },
  update_available: { key: 'update_available', fallback: 'idle' },
};

// The progress bar keeps the download colours while a download failed.
const PROGRESS_KEYS: Record<UiStatus, KeyRule> = { ...BUTTON_KEYS, error: 'downloading' };

function has(map: ColorMap, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(map, key);
}

// The key to look up in `map`; the fallback goes one step only.
function colorKey(rule: KeyRule, map: ColorMap): string {
  if (typeof rule === 'string') return rule;
  return has(map, rule.key) ? rule.key : rule.fallback;
}

function entry(rule: KeyRule, map: ColorMap | undefined): ColorEntry | null {
  if (!map) return null;
  const key = colorKey(rule, map);
  return has(map, key) ? map[key] : null;
}

export function buttonColors(status: UiStatus, map: ColorMap | undefined): ColorEntry | null {
  return entry(BUTTON_KEYS[status], map);
}

export function progressColors(status: UiStatus, map: ColorMap | undefined): ColorEntry | null {
  return entry(PROGRESS_KEYS[status], map);
}

function borderColor(c: ColorEntry): string {
  return c.border ? c.border : 'transparent';
}

export type InlineStyle = Record<string, string>;

// The main button's inline style: none without an entry, which leaves the
// stylesheet's border and the web view's default button colours.
export function buttonStyle(colors: ColorEntry | null): InlineStyle {
  if (!colors) return {};
  return { background: colors.fill_bg, border: '2px solid ' + borderColor(colors), color: colors.text };
}

// Statuses in which the fill spans the whole track whatever the progress.
const FULL_BAR: ReadonlySet<UiStatus> = new Set<UiStatus>(['installed', 'completed', 'update_available']);

// The progress fill's inline style: none without an entry, so the fill spans
// the track without a background.
export function progressFillStyle(status: UiStatus, percent: number | null, colors: ColorEntry | null): InlineStyle {
  if (!colors) return {};
  const width = FULL_BAR.has(status) ? 100 : (percent ?? 0);
  return {
    width: width + '%',
    background: colors.fill_bg,
    border: '1px solid ' + borderColor(colors),
    color: colors.text,
  };
}

// The background layer's image: the address goes into url() unquoted, so an
// address with a blank, a quote or a parenthesis leaves the plain colour.
export function backgroundStyle(address: string | undefined): InlineStyle {
  if (!address) return {};
  return { backgroundImage: 'url(' + address + ')', backgroundSize: 'cover', backgroundPosition: 'center' };
}

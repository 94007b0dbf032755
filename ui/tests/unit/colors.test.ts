import { describe, expect, it } from 'vitest';
import { backgroundStyle, buttonColors, buttonStyle, progressColors, progressFillStyle } from '../../src/colors';
import { UI_STATUSES } from '../../src/status';
import type { ColorMap } from '../../src/types';

// A map with one entry per key, each entry naming its own key.
function mapOf(...keys: string[]): ColorMap {
  return Object.fromEntries(keys.map((k) => [k, { fill_bg: 'bg-' + k, border: 'b-' + k, text: 't-' + k }]));
}

const ALL = mapOf('idle', 'downloading', 'paused', 'error', 'completed', 'installed', 'update_available');

describe('colour keys', () => {
  it('maps every status to its button and progress key when every key exists', () => {
    const keys = Object.fromEntries(
      UI_STATUSES.map((s) => [s, [buttonColors(s, ALL)?.fill_bg, progressColors(s, ALL)?.fill_bg]]),
    );
    expect(keys).toEqual({
      idle: ['bg-idle', 'bg-idle'],
      downloading: ['bg-downloading', 'bg-downloading'],
      paused: ['bg-paused', 'bg-paused'],
      error: ['bg-error', 'bg-downloading'],
      installing: ['bg-downloading', 'bg-downloading'],
      completed: ['bg-completed', 'bg-completed'],
      installed: ['bg-installed', 'bg-installed'],
      update_available: ['bg-update_available', 'bg-update_available'],
    });
  });

  it('falls back one step: installed to completed, update_available to idle', () => {
    const m = mapOf('idle', 'completed');
    expect(buttonColors('installed', m)?.fill_bg).toBe('bg-completed');
    expect(progressColors('installed', m)?.fill_bg).toBe('bg-completed');
    expect(buttonColors('update_available', m)?.fill_bg).toBe('bg-idle');
    expect(progressColors('update_available', m)?.fill_bg).toBe('bg-idle');
  });

  it('gives no entry when neither the key nor its fallback exists', () => {
    const m = mapOf('downloading');
    expect(buttonColors('installed', m)).toBeNull();
    expect(buttonColors('update_available', m)).toBeNull();
    expect(buttonColors('error', m)).toBeNull();
    expect(progressColors('error', m)?.fill_bg).toBe('bg-downloading');
    expect(buttonColors('idle', undefined)).toBeNull();
  });

  it('does not take inherited object properties for entries', () => {
    expect(buttonColors('idle', {})).toBeNull();
    const weird = JSON.parse('{"__proto__": {"fill_bg": "x", "text": "y"}}') as ColorMap;
    expect(buttonColors('idle', weird)).toBeNull();
  });
});

describe('inline styles', () => {
  it('button: background, 2px border and text colour; transparent without border', () => {
    expect(buttonStyle({ fill_bg: '#fff', border: '#000', text: 'red' })).toEqual({
      background: '#fff',
      border: '2px solid #000',
      color: 'red',
    });
    expect(buttonStyle({ fill_bg: '#fff', text: 'red' }).border).toBe('2px solid transparent');
    expect(buttonStyle({ fill_bg: '#fff', border: '', text: 'red' }).border).toBe('2px solid transparent');
    expect(buttonStyle({ fill_bg: '#fff', border: null, text: 'red' }).border).toBe('2px solid transparent');
    expect(buttonStyle(null)).toEqual({});
  });

  it('progress fill: the stored percent, full in the finished statuses, nothing without an entry', () => {
    const c = { fill_bg: 'gold', text: '#111' };
    expect(progressFillStyle('downloading', 42.5, c)).toEqual({
      width: '42.5%',
      background: 'gold',
      border: '1px solid transparent',
      color: '#111',
    });
    expect(progressFillStyle('paused', null, c).width).toBe('0%');
    for (const s of ['installed', 'completed', 'update_available'] as const) {
      expect(progressFillStyle(s, 12, c).width).toBe('100%');
    }
    expect(progressFillStyle('installing', 12, c).width).toBe('12%');
    expect(progressFillStyle('downloading', 42.5, null)).toEqual({});
  });

  it('background: unquoted url, cover, centred; nothing without an address', () => {
    expect(backgroundStyle('/dev-assets/background.jpg')).toEqual({
      backgroundImage: 'url(/dev-assets/background.jpg)',
      backgroundSize: 'cover',
      backgroundPosition: 'center',
    });
    expect(backgroundStyle('')).toEqual({});
    expect(backgroundStyle(undefined)).toEqual({});
  });
});

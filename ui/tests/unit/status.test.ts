import { describe, expect, it } from 'vitest';
import { buttonLabelKey, settingsLocked, UI_STATUSES } from '../../src/status';
import { TEXTS } from '../../src/i18n';
import { isFirstLaunch, markLaunched } from '../../src/firstLaunch';

describe('statuses', () => {
  it('every status has a label in the text table', () => {
    for (const s of UI_STATUSES) expect(Object.keys(TEXTS.en)).toContain(buttonLabelKey(s));
  });

  it('locks the settings only while downloading or installing', () => {
    expect(UI_STATUSES.filter(settingsLocked)).toEqual(['downloading', 'installing']);
  });
});

describe('first launch key', () => {
  function memoryStorage(initial: Record<string, string> = {}) {
    const data = { ...initial };
    return {
      data,
      getItem: (k: string) => (k in data ? data[k] : null),
      setItem: (k: string, v: string) => {
        data[k] = v;
      },
    };
  }

  it('is first launch until "false" is stored; any stored value counts', () => {
    const s = memoryStorage();
    expect(isFirstLaunch(s)).toBe(true);
    markLaunched(s);
    expect(s.data.first_launch).toBe('false');
    expect(isFirstLaunch(s)).toBe(false);
    expect(isFirstLaunch(memoryStorage({ first_launch: 'true' }))).toBe(false);
    expect(isFirstLaunch(memoryStorage({ first_launch: '' }))).toBe(false);
  });

  it('survives storage that throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    expect(isFirstLaunch(broken)).toBe(true);
    expect(() => markLaunched(broken)).not.toThrow();
  });
});

import { describe, expect, it } from 'vitest';
import { clampPercent, diskFreeLine, diskRequiredLine, gigabytes, progressText } from '../../src/format';
import { UI_STATUSES } from '../../src/status';

const GIB = 1073741824;

describe('clampPercent', () => {
  it.each([
    [120, 100],
    [-5, 0],
    [0, 0],
    [42.25, 42.25],
    [100, 100],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    ['50', 0],
    [undefined, 0],
  ])('%j is stored as %j', (input, stored) => {
    expect(clampPercent(input)).toBe(stored);
  });
});

describe('progressText', () => {
  it.each([
    [null, '0%'],
    [0, '0%'],
    [0.4, '0%'],
    [0.5, '1%'],
    [42.49, '42%'],
    [99.5, '100%'],
    [clampPercent(120), '100%'],
    [clampPercent(-5), '0%'],
  ])('percent %j while downloading shows %s', (percent, text) => {
    expect(progressText('downloading', percent, 'en')).toBe(text);
  });

  it('shows the percent in every status but the three with texts of their own', () => {
    const texts = Object.fromEntries(UI_STATUSES.map((s) => [s, progressText(s, 37.6, 'en')]));
    expect(texts).toEqual({
      idle: '38%',
      downloading: '38%',
      paused: '38%',
      error: '38%',
      installing: 'Installing',
      completed: '38%',
      installed: 'Installed',
      update_available: 'Update Available',
    });
  });

  it('translates the status texts', () => {
    expect(progressText('installed', 50, 'zh')).toBe('已安装');
    expect(progressText('update_available', null, 'th')).toBe('มีเวอร์ชันใหม่');
    expect(progressText('installing', null, 'vi')).toBe('Đang Cài Đặt');
    expect(progressText('installing', null, 'fr')).toBe('Installing');
  });
});

describe('space lines', () => {
  it.each([
    [0, '0.00'],
    [50 * GIB, '50.00'],
    [1.5 * GIB, '1.50'],
    [GIB / 3, '0.33'],
    [1234567890123, '1149.78'],
  ])('%j bytes are %s GB', (bytes, text) => {
    expect(gigabytes(bytes)).toBe(text);
  });

  it('reads label, colon, number and GB', () => {
    expect(diskFreeLine(50 * GIB, 'en')).toBe('Disk Free: 50.00 GB');
    expect(diskRequiredLine(1.5 * GIB, 'en')).toBe('Required: 1.50 GB');
    expect(diskFreeLine(0, 'zh')).toBe('磁盘剩余: 0.00 GB');
    expect(diskRequiredLine(2 * GIB, 'th')).toBe('พื้นที่ที่ต้องการ: 2.00 GB');
  });

  it('shows -- for the required space while no configuration is loaded', () => {
    expect(diskRequiredLine(null, 'en')).toBe('Required: -- GB');
    expect(diskRequiredLine(null, 'vi')).toBe('Yêu Cầu: -- GB');
  });
});

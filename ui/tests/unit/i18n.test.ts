import { describe, expect, it } from 'vitest';
import { detectLanguage, LANGUAGES, TEXTS, translate } from '../../src/i18n';

describe('text table', () => {
  it('has the same 21 non-empty keys in every language', () => {
    const keys = Object.keys(TEXTS.en).sort();
    expect(keys).toHaveLength(21);
    for (const lang of LANGUAGES) {
      expect(Object.keys(TEXTS[lang]).sort()).toEqual(keys);
      for (const k of keys) expect(TEXTS[lang][k as keyof typeof TEXTS.en]).not.toBe('');
    }
  });

  it('keeps the three dots as three full stops', () => {
    expect(TEXTS.en.btn_installing).toBe('Installing...');
    expect(TEXTS.zh.btn_installing).toBe('安装中...');
    expect(TEXTS.th.btn_installing).toBe('กำลังติดตั้ง...');
    expect(TEXTS.vi.btn_installing).toBe('Đang Cài Đặt...');
  });
});

describe('translate', () => {
  it.each([
    ['btn_idle', 'zh', '下载游戏'],
    ['btn_idle', 'en', 'Download Game'],
    ['btn_idle', 'th', 'ดาวน์โหลดเกม'],
    ['btn_idle', 'vi', 'Tải Game'],
    ['btn_error', 'en', 'Retry'],
    ['btn_error', 'zh', '继续下载'],
    ['settings_disk_free', 'vi', 'Dung Lượng Trống'],
  ])('%s in %s is %s', (key, lang, text) => {
    expect(translate(key, lang)).toBe(text);
  });

  it.each(['fr', 'zh-CN', 'ZH', '', 'toString', '__proto__'])(
    'language %j without a table falls back to English',
    (lang) => {
      expect(translate('btn_paused', lang)).toBe('Resume');
    },
  );

  it.each(['no_such_key', 'toString', 'constructor'])('key %j unknown in every table is shown as itself', (key) => {
    expect(translate(key, 'zh')).toBe(key);
    expect(translate(key, 'fr')).toBe(key);
  });

  it('falls back to English for an empty text and to the key when English is empty too', () => {
    const zh = TEXTS.zh as Record<string, string>;
    const en = TEXTS.en as Record<string, string>;
    const savedZh = zh.btn_paused;
    const savedEn = en.btn_paused;
    try {
      zh.btn_paused = '';
      expect(translate('btn_paused', 'zh')).toBe('Resume');
      en.btn_paused = '';
      expect(translate('btn_paused', 'zh')).toBe('btn_paused');
    } finally {
      zh.btn_paused = savedZh;
      en.btn_paused = savedEn;
    }
  });
});

describe('detectLanguage', () => {
  it.each([
    ['zh-TW', 'zh'],
    ['zh-CN', 'zh'],
    ['ZH-hk', 'zh'],
    ['pt-BR', 'en'],
    ['th', 'th'],
    ['th-TH', 'th'],
    ['vi', 'vi'],
    ['VI-VN', 'vi'],
    ['en-US', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('%j gives %s', (reported, lang) => {
    expect(detectLanguage(reported)).toBe(lang);
  });
});

// What the page looks like: sidebar, languages, colours from the configuration,
// which layer lies over which, title bar and window buttons.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Harness, ui } from './harness';
import { installRecord, sampleConfig, updateAvailable, upToDate } from '../support/fixtures';
import type { GameConfig, MediaLink } from '../../src/types';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

function link(category: string, title: string): MediaLink {
  return { type: 't', category, title, icon: '/dev-assets/icon-email.png', url: 'https://x.example/' + title };
}

function withConfig(patch: (c: GameConfig) => void): GameConfig {
  const c = sampleConfig();
  patch(c);
  return c;
}

const groups = (p: Page) =>
  p
    .locator('.sidebar-group')
    .evaluateAll((gs) =>
      gs.map((g) => Array.from(g.querySelectorAll('.sidebar-btn')).map((b) => b.getAttribute('title'))),
    );

describe('sidebar', () => {
  it('shows social links first, then support links, in configuration order; a click opens the link', async () => {
    const { page } = await h.open();
    expect(await groups(page)).toEqual([['Community chat', 'Forum'], ['Email us']]);
    const img = page.locator('.sidebar-btn img').first();
    expect(await img.getAttribute('alt')).toBe('Community chat');
    expect(await img.getAttribute('src')).toBe('/dev-assets/icon-qq.png');
    await page.locator('.sidebar-btn[title="Email us"]').click();
    await expect
      .poll(() => ui.calls(page, 'open_url'))
      .toEqual([{ cmd: 'open_url', args: { url: 'mailto:support@velmora.example' } }]);
    await page.context().close();
  });

  it.each([
    ['only support links: one group', [link('support', 'a'), link('support', 'b')], [['a', 'b']], true],
    ['only other categories: no buttons', [link('news', 'a'), link('Social', 'b')], [], true],
    ['no links: no container', [], [], false],
  ])('%s', async (_name, links, expected, container) => {
    const { page } = await h.open({ replies: { load_config: { ok: withConfig((c) => (c.media_links = links)) } } });
    expect(await groups(page)).toEqual(expected);
    expect(await page.locator('.sidebar-container').count()).toBe(container ? 1 : 0);
    await page.context().close();
  });

  it('a double click on a link opens it once', async () => {
    const { page } = await h.open();
    await page.locator('.sidebar-btn[title="Email us"]').dblclick();
    await page.waitForTimeout(200);
    expect(await ui.calls(page, 'open_url')).toEqual([
      { cmd: 'open_url', args: { url: 'mailto:support@velmora.example' } },
    ]);
    await page.context().close();
  });

  it('a failing open_url is only logged', async () => {
    const { page, console } = await h.open({ replies: { open_url: { err: 'no handler' } } });
    await page.locator('.sidebar-btn').first().click();
    await expect.poll(() => console.some((m) => m.type === 'error' && m.text.startsWith('打开链接失败:'))).toBe(true);
    expect(await ui.toast(page).count()).toBe(0);
    await page.context().close();
  });
});

describe('languages', () => {
  const texts = async (p: Page) => ({
    button: await ui.mainButton(p).textContent(),
    browse: await p.locator('.path-input-group button').textContent(),
    free: await p.locator('.install-disk-info p').first().textContent(),
    start: await p.locator('.install-submit').textContent(),
  });

  it.each([
    ['zh-TW', undefined, { button: '下载游戏', browse: '浏览', free: '磁盘剩余: 50.00 GB', start: '开始安装' }],
    [
      'pt-BR',
      undefined,
      { button: 'Download Game', browse: 'Browse', free: 'Disk Free: 50.00 GB', start: 'Start Install' },
    ],
    ['en-US', 'th', { button: 'ดาวน์โหลดเกม', browse: 'เรียกดู', free: 'พื้นที่ว่าง: 50.00 GB', start: 'เริ่มการติดตั้ง' }],
    [
      'zh-CN',
      'vi',
      { button: 'Tải Game', browse: 'Duyệt', free: 'Dung Lượng Trống: 50.00 GB', start: 'Bắt Đầu Cài Đặt' },
    ],
    ['zh-CN', 'fr', { button: 'Download Game', browse: 'Browse', free: 'Disk Free: 50.00 GB', start: 'Start Install' }],
    [
      'th-TH',
      'zh-CN',
      { button: 'Download Game', browse: 'Browse', free: 'Disk Free: 50.00 GB', start: 'Start Install' },
    ],
    [
      'vi-VN',
      '',
      { button: 'Tải Game', browse: 'Duyệt', free: 'Dung Lượng Trống: 50.00 GB', start: 'Bắt Đầu Cài Đặt' },
    ],
    ['th-TH', null, { button: 'ดาวน์โหลดเกม', browse: 'เรียกดู', free: 'พื้นที่ว่าง: 50.00 GB', start: 'เริ่มการติดตั้ง' }],
  ])('web view %s with configured language %j', async (locale, language, expected) => {
    const config = withConfig((c) => {
      if (language !== undefined) c.language = language;
    });
    const { page, console } = await h.open({ locale, storage: null, replies: { load_config: { ok: config } } });
    expect(await texts(page)).toEqual(expected);
    const lang = language ? language : { 'zh-TW': 'zh', 'pt-BR': 'en', 'vi-VN': 'vi', 'th-TH': 'th' }[locale];
    expect(console.map((m) => m.text)).toContain('✅ 配置加载成功: Velmora: Chronicles of the Tide 语言: ' + lang);
    if (language === 'th') await ui.shot(page, '14-dialog-th');
    if (language === 'vi') await ui.shot(page, '15-dialog-vi');
    if (locale === 'zh-TW') await ui.shot(page, '16-dialog-zh');
    await page.context().close();
  });

  it('the fixed texts stay whatever the language', async () => {
    const { page } = await h.open({ locale: 'th-TH', replies: { check_game_update: { ok: updateAvailable() } } });
    expect(await ui.mainButton(page).textContent()).toBe('อัปเดตเกม');
    expect(await ui.progressText(page).textContent()).toBe('มีเวอร์ชันใหม่');
    expect(await page.locator('.win-btn').evaluateAll((b) => b.map((x) => x.getAttribute('title')))).toEqual([
      'Settings',
      'Minimize',
      'Close',
    ]);
    expect(await page.locator('.win-btn img').evaluateAll((b) => b.map((x) => x.getAttribute('alt')))).toEqual([
      'Settings',
      'Minimize',
      'Close',
    ]);
    await ui.shot(page, '17-update-th');
    await page.context().close();
  });
});

describe('colours from the configuration', () => {
  const styleOf = (p: Page, sel: string) =>
    p.locator(sel).evaluate((e) => {
      const s = (e as HTMLElement).style;
      return { background: s.background, border: s.border, color: s.color, width: s.width };
    });

  it('button and fill take their entries; the error status keeps the download colours on the bar', async () => {
    const { page } = await h.open();
    expect(await styleOf(page, '.download-btn')).toEqual({
      background: 'rgb(255, 213, 79)',
      border: '2px solid rgb(255, 243, 196)',
      color: 'rgb(26, 26, 26)',
      width: '',
    });
    expect(await styleOf(page, '.progress-fill')).toEqual({
      background: 'rgb(255, 213, 79)',
      border: '1px solid transparent',
      color: 'rgb(26, 26, 26)',
      width: '0%',
    });
    await ui.emit(page, 'download://error', 'x');
    await expect.poll(() => styleOf(page, '.download-btn')).toMatchObject({ background: 'rgb(239, 68, 68)' });
    expect((await styleOf(page, '.progress-fill')).border).toBe('1px solid rgb(191, 219, 254)');
    await page.context().close();
  });

  it('"installed" falls back to the "completed" entry; with neither there is no inline style', async () => {
    const both = withConfig((c) => {
      delete c.ui.progress_bar.completed;
    });
    const { page } = await h.open({
      replies: {
        load_config: { ok: both },
        check_game_update: { ok: upToDate() },
        check_game_installed: { ok: installRecord('/g') },
      },
    });
    expect((await styleOf(page, '.download-btn')).background).toBe('rgb(34, 197, 94)');
    expect(await styleOf(page, '.progress-fill')).toEqual({ background: '', border: '', color: '', width: '' });
    // The fill then spans the whole track and its text still shows at the right end.
    const track = await page.locator('.progress-track').boundingBox();
    const fill = await page.locator('.progress-fill').boundingBox();
    expect(Math.round(fill!.width)).toBe(Math.round(track!.width - 4));
    expect(await ui.progressText(page).isVisible()).toBe(true);
    await page.context().close();
  });

  it('without an entry the button keeps the stylesheet border in the text colour', async () => {
    const none = withConfig((c) => {
      c.ui.download_button = {};
    });
    const { page } = await h.open({ replies: { load_config: { ok: none } } });
    expect(await page.locator('.download-btn').getAttribute('style')).toBeNull();
    const border = await page.locator('.download-btn').evaluate((e) => {
      const cs = getComputedStyle(e);
      return [cs.borderTopWidth, cs.borderTopStyle, cs.borderTopColor === cs.color];
    });
    expect(border).toEqual(['3px', 'solid', true]);
    await page.context().close();
  });

  it('background image from the configuration; an address with a blank leaves the plain colour', async () => {
    const { page } = await h.open();
    const bg = () => page.locator('.launcher-bg').evaluate((e) => getComputedStyle(e).backgroundImage);
    expect(await bg()).toContain('/dev-assets/background.jpg');
    expect(await page.locator('.launcher-bg').evaluate((e) => getComputedStyle(e).backgroundSize)).toBe('cover');
    await page.context().close();

    const spaced = withConfig((c) => (c.ui.assets.background = '/dev-assets/back ground.jpg'));
    const second = await h.open({ replies: { load_config: { ok: spaced } } });
    const bg2 = await second.page
      .locator('.launcher-bg')
      .evaluate((e) => [getComputedStyle(e).backgroundImage, getComputedStyle(e).backgroundColor]);
    expect(bg2).toEqual(['none', 'rgb(26, 26, 26)']);
    await second.page.context().close();
  });

  it('empty image addresses show no logo, no banner and no background image', async () => {
    const bare = withConfig((c) => (c.ui.assets = { logo: '', background: '', install_banner: '' }));
    const { page } = await h.open({ replies: { load_config: { ok: bare } } });
    expect(await page.locator('.logo-container').count()).toBe(0);
    expect(await page.locator('.launcher-bg').getAttribute('style')).toBeNull();
    await ui.settingsButton(page).click();
    expect(await page.locator('.install-banner-img').count()).toBe(0);
    await page.context().close();
  });
});

describe('frame', () => {
  it('title bar is the drag region; window buttons are not, and call the window commands', async () => {
    const { page } = await h.open({ replies: { window_minimize: { err: 'x' }, window_close: { err: 'y' } } });
    const bar = page.locator('.top-bar');
    expect(await bar.getAttribute('data-drag-region')).toBe('');
    expect((await bar.boundingBox())?.height).toBe(32);
    const regions = await page.evaluate(() => {
      const css = Array.from(document.styleSheets).flatMap((s) => Array.from(s.cssRules).map((r) => r.cssText));
      return {
        drag: css.some((t) => t.includes('.top-bar') && /app-region: drag/.test(t)),
        noDrag: css.some((t) => t.includes('.window-controls') && /app-region: no-drag/.test(t)),
      };
    });
    expect(regions).toEqual({ drag: true, noDrag: true });
    await page.locator('.win-btn[title="Minimize"]').click();
    await page.locator('.win-btn-close').click();
    await expect
      .poll(async () => (await ui.calls(page)).slice(-2).map((c) => c.cmd))
      .toEqual(['window_minimize', 'window_close']);
    expect(await ui.toast(page).count()).toBe(0);
    await page.context().close();
  });

  it('window-button icons are 34 x 34 PNG image data drawn at 24 x 24', async () => {
    const { page } = await h.open();
    const icons = await page.locator('.win-btn img').evaluateAll((imgs) =>
      imgs.map((i) => {
        const img = i as HTMLImageElement;
        return [img.src.slice(0, 22), img.naturalWidth, img.naturalHeight, img.width, img.height];
      }),
    );
    expect(icons).toEqual(Array(3).fill(['data:image/png;base64,', 34, 34, 24, 24]));
    await page.context().close();
  });

  // Which layer a click at each place reaches: the one on top there.
  it('the toast lies over the dialog, the dialog over the page, the logo over the background', async () => {
    const { page } = await h.open({ storage: null });
    await ui.emit(page, 'download://error', 'x');
    await page.locator('.error-toast').waitFor();
    // The topmost element at the centre of the first element that matches `at`,
    // named by the first of `layers` that holds it.
    const topAt = (at: string, layers: string[]) =>
      page.evaluate(
        ([at, layers]) => {
          const r = document.querySelector(at)!.getBoundingClientRect();
          const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)!;
          return layers.find((l) => top.closest(l)) ?? top.className;
        },
        [at, layers] as const,
      );
    const layers = ['.error-toast', '.install-window', '.install-mask', '.logo-container', '.launcher-overlay'];
    expect(await topAt('.error-toast', layers)).toBe('.error-toast');
    expect(await topAt('.install-window', layers)).toBe('.install-window');
    expect(await topAt('.logo-container', layers)).toBe('.install-mask');

    await page.locator('.error-toast button').click();
    await page.locator('.install-close').click();
    expect(await topAt('.logo-container', layers)).toBe('.logo-container');
    expect(await topAt('.launcher-bg', layers)).toBe('.launcher-overlay');
    expect(await page.locator('.logo-img').getAttribute('alt')).toBe('Logo');
    await page.context().close();
  });

  it('regions sit where they belong in the 1000 x 625 window', async () => {
    const { page } = await h.open();
    await ui.emit(page, 'download://error', 'x');
    const box = (sel: string) =>
      page
        .locator(sel)
        .first()
        .evaluate((e) => {
          const r = e.getBoundingClientRect();
          return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
        });
    expect(await box('.logo-container')).toEqual([20, 40, 120, 120]);
    expect(await box('.sidebar-btn')).toEqual([932, 48, 48, 48]);
    expect(await box('.download-btn')).toEqual([40, 539, 220, 56]);
    expect((await box('.progress-track'))[3]).toBe(40);
    // Below the 32px title bar, with the space that it would have from the window's top.
    expect(await box('.error-toast')).toMatchObject([expect.any(Number), 44, expect.any(Number), expect.any(Number)]);
    const [tx, , tw] = await box('.error-toast');
    expect(tx + tw).toBe(980);
    expect(tw).toBeLessThanOrEqual(300);
    const version = await page.locator('.version-info').evaluate((e) => {
      const r = e.getBoundingClientRect();
      const cs = getComputedStyle(e);
      return [Math.round(1000 - r.right), Math.round(625 - r.bottom), cs.pointerEvents, cs.userSelect, cs.fontSize];
    });
    expect(version).toEqual([20, 8, 'none', 'none', '11px']);
    await page.context().close();
  });

  it('hover looks and motion', async () => {
    const { page } = await h.open();
    // Hovers, then waits for the transition to arrive at the value.
    const hovered = async (sel: string, prop: string, value: string) => {
      await page.locator(sel).first().hover();
      await expect
        .poll(() =>
          page
            .locator(sel)
            .first()
            .evaluate((e, p) => getComputedStyle(e).getPropertyValue(p), prop),
        )
        .toBe(value);
    };
    await hovered('.win-btn[title="Minimize"]', 'opacity', '0.7');
    await hovered('.sidebar-btn', 'transform', 'matrix(1.05, 0, 0, 1.05, 0, 0)');
    await hovered('.sidebar-btn', 'background-color', 'rgba(0, 0, 0, 0.8)');
    await hovered('.download-btn', 'filter', 'brightness(1.08)');
    expect(await page.locator('.progress-fill').evaluate((e) => getComputedStyle(e).transition)).toBe('width 0.3s');
    await page.context().close();

    const loading = await h.open({ replies: { load_config: { hold: true } } }, false);
    await expect.poll(() => loading.page.locator('.loading-spinner').count()).toBe(1);
    const spin = await loading.page
      .locator('.loading-spinner')
      .evaluate((e) => [
        getComputedStyle(e).animationDuration,
        getComputedStyle(e).animationTimingFunction,
        getComputedStyle(e).animationIterationCount,
      ]);
    expect(spin).toEqual(['1s', 'linear', 'infinite']);
    await loading.page.context().close();
  });

  it('global rules: whole window, font list, no selection outside text fields', async () => {
    const { page } = await h.open();
    const g = await page.evaluate(() => ({
      body: getComputedStyle(document.body).userSelect,
      font: getComputedStyle(document.body).fontFamily.split(',')[0],
      app: [document.getElementById('app')!.clientWidth, document.getElementById('app')!.clientHeight],
      button:
        getComputedStyle(document.querySelector('.download-btn')!).fontFamily ===
        getComputedStyle(document.body).fontFamily,
    }));
    expect(g).toEqual({ body: 'none', font: '-apple-system', app: [1000, 625], button: true });
    await page.context().close();
  });
});

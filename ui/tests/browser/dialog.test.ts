// The install settings dialog and the error toast.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEFAULT_DIR, Harness, ui } from './harness';
import { GIB } from './fixtures';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const checkboxes = (p: Page) => p.locator('.install-option input[type="checkbox"]');

async function openDialog(page: Page): Promise<void> {
  await ui.settingsButton(page).click();
  await expect.poll(() => ui.dialog(page).isVisible()).toBe(true);
}

describe('install settings dialog', () => {
  it('shows the game, the path, the space lines and the configured defaults', async () => {
    const { page } = await h.open();
    await openDialog(page);
    expect(await page.locator('.install-title').textContent()).toBe('Velmora: Chronicles of the Tide');
    expect(await page.locator('.install-close').textContent()).toBe('×');
    expect(await page.locator('.install-option > label').first().textContent()).toBe('Install Path');
    const path = page.locator('.path-input-group input');
    expect(await path.inputValue()).toBe(DEFAULT_DIR);
    expect(await path.getAttribute('readonly')).not.toBeNull();
    expect(await page.locator('.install-disk-info p').allTextContents()).toEqual([
      'Disk Free: 50.00 GB',
      'Required: 1.50 GB',
    ]);
    expect(await page.locator('.install-option label').allTextContents()).toEqual([
      'Install Path',
      ' Create desktop shortcut',
      ' Create start menu shortcut',
      ' Auto start',
    ]);
    expect(await checkboxes(page).evaluateAll((els) => els.map((e) => (e as HTMLInputElement).checked))).toEqual([
      true,
      false,
      false,
    ]);
    expect(await page.locator('.install-banner-img').getAttribute('alt')).toBe('Game Banner');
    expect(await page.locator('.install-submit').textContent()).toBe('Start Install');
    const box = await page.locator('.install-window').boundingBox();
    expect(box?.width).toBe(800);
    expect((await page.locator('.install-content').boundingBox())?.height).toBe(450);
    await page.context().close();
  });

  it('draws its check boxes itself, so an unchecked one is a visible box of the same size as a checked one', async () => {
    // The web view's own check box is left to the machine's theme; on a dark dialog
    // some themes draw the unchecked state as a tiny white square.
    const { page } = await h.open();
    await openDialog(page);
    const looks = await checkboxes(page).evaluateAll((els) =>
      els.map((e) => {
        const s = getComputedStyle(e);
        const r = e.getBoundingClientRect();
        return {
          checked: (e as HTMLInputElement).checked,
          appearance: s.appearance,
          size: [r.width, r.height],
          border: s.borderTopStyle + ' ' + s.borderTopWidth + ' ' + s.borderTopColor,
          background: s.backgroundColor,
          mark: s.backgroundImage !== 'none',
          gap: s.marginRight,
        };
      }),
    );
    const [checked, , unchecked] = looks;
    expect([checked.checked, unchecked.checked]).toEqual([true, false]);
    for (const l of looks) {
      expect(l.appearance).toBe('none');
      expect(l.size).toEqual([16, 16]);
      expect(l.gap).toBe('8px');
    }
    expect(unchecked.border).toBe('solid 2px rgba(255, 255, 255, 0.6)');
    expect(unchecked.background).toBe('rgba(0, 0, 0, 0)');
    expect(unchecked.mark).toBe(false);
    expect(checked.background).toBe('rgb(59, 130, 246)');
    expect(checked.mark).toBe(true);
    await ui.shot(page, 'dialog-check-boxes');
    await page.context().close();
  });

  it('closes only by its × button or the start button, not by the mask or a key', async () => {
    const { page } = await h.open();
    await openDialog(page);
    await page.mouse.click(20, 600);
    await page.keyboard.press('Escape');
    expect(await ui.dialog(page).isVisible()).toBe(true);
    await page.locator('.install-close').click();
    expect(await ui.dialog(page).count()).toBe(0);
    await page.context().close();
  });

  it('sends the changed check boxes with install_game; launch_after_install keeps its default', async () => {
    const { page } = await h.open();
    await openDialog(page);
    await checkboxes(page).nth(0).uncheck();
    await checkboxes(page).nth(1).check();
    await checkboxes(page).nth(2).check();
    await page.locator('.install-submit').click();
    await expect.poll(() => ui.mainButton(page).textContent()).toBe('Pause');
    await ui.emit(page, 'download://complete');
    await expect.poll(async () => (await ui.calls(page, 'install_game')).map((c) => c.args)).toEqual([
      {
        installBasePath: DEFAULT_DIR,
        options: { desktop_shortcut: false, start_menu_shortcut: true, auto_start: true, launch_after_install: true },
      },
    ]);
    await page.context().close();
  });

  it.each(['downloading', 'installing'])('while %s the settings button is disabled', async (status) => {
    const { page } = await h.open({ replies: { install_game: { hold: true } } });
    await openDialog(page);
    await page.locator('.install-submit').click();
    await expect.poll(() => ui.mainButton(page).textContent()).toBe('Pause');
    if (status === 'installing') {
      await ui.emit(page, 'download://complete');
      await expect.poll(() => ui.mainButton(page).textContent()).toBe('Installing...');
    }
    expect(await ui.settingsButton(page).isDisabled()).toBe(true);
    await expect.poll(() => page.locator('.win-btn').nth(0).evaluate((e) => getComputedStyle(e).opacity)).toBe('0.3');
    expect(await page.locator('.win-btn').nth(0).evaluate((e) => getComputedStyle(e).cursor)).toBe('not-allowed');
    await page.context().close();
  });

  it('disables check boxes and start inside an open dialog once a download runs', async () => {
    // The dialog of the first start stays open while the status changes beneath it.
    const { page } = await h.open({ storage: null, replies: { install_game: { hold: true } } });
    expect(await ui.dialog(page).isVisible()).toBe(true);
    const locked = async () => ({
      boxes: await checkboxes(page).evaluateAll((els) => els.map((e) => (e as HTMLInputElement).disabled)),
      start: await page.locator('.install-submit').isDisabled(),
      browse: await page.locator('.path-input-group button').isDisabled(),
    });
    expect(await locked()).toEqual({ boxes: [false, false, false], start: false, browse: false });
    await ui.emit(page, 'download://complete');
    await expect.poll(() => ui.mainButton(page).textContent()).toBe('Installing...');
    expect(await locked()).toEqual({ boxes: [true, true, true], start: true, browse: false });
    await expect.poll(() => page.locator('.install-submit').evaluate((e) => getComputedStyle(e).cursor)).toBe('not-allowed');
    await ui.shot(page, '11-dialog-locked');
    await ui.release(page, 'install_game', { ok: null });
    await ui.emit(page, 'install://complete');
    await expect.poll(() => ui.mainButton(page).textContent()).toBe('Launch Game');
    expect(await locked()).toEqual({ boxes: [false, false, false], start: false, browse: false });
    await page.context().close();
  });

  it('browse: a chosen folder replaces the path and refreshes the free space', async () => {
    const { page } = await h.open({
      replies: {
        choose_install_path: { ok: '/mnt/games' },
        get_disk_info: [{ ok: { total: 500 * GIB, free: 50 * GIB } }, { ok: { total: 100 * GIB, free: 12.345 * GIB } }],
      },
    });
    await openDialog(page);
    await page.locator('.path-input-group button').click();
    await expect.poll(() => page.locator('.path-input-group input').inputValue()).toBe('/mnt/games');
    await expect.poll(() => page.locator('.install-disk-info p').first().textContent()).toBe('Disk Free: 12.35 GB');
    expect((await ui.calls(page, 'get_disk_info')).map((c) => c.args)).toEqual([{ path: DEFAULT_DIR }, { path: '/mnt/games' }]);
    await page.locator('.install-submit').click();
    await expect.poll(() => ui.calls(page, 'start_download')).toEqual([
      { cmd: 'start_download', args: { installPath: '/mnt/games' } },
    ]);
    await page.context().close();
  });

  it.each([[null], ['']])('browse answered with %j changes nothing', async (answer) => {
    const { page } = await h.open({ replies: { choose_install_path: { ok: answer } } });
    await openDialog(page);
    await page.locator('.path-input-group button').click();
    await expect.poll(async () => (await ui.calls(page, 'choose_install_path')).length).toBe(1);
    await page.waitForTimeout(50);
    expect(await page.locator('.path-input-group input').inputValue()).toBe(DEFAULT_DIR);
    expect((await ui.calls(page, 'get_disk_info')).length).toBe(1);
    await page.context().close();
  });

  it('browse opens one folder chooser at a time: clicks while it is open are ignored', async () => {
    const { page } = await h.open({ replies: { choose_install_path: { hold: true } } });
    await openDialog(page);
    const browse = page.locator('.path-input-group button');
    await browse.dblclick();
    await browse.click();
    await page.waitForTimeout(200);
    expect(await ui.pending(page, 'choose_install_path')).toBe(1);
    await ui.release(page, 'choose_install_path', { ok: '/mnt/Spiele Ordner/ゲーム' });
    await expect.poll(() => page.locator('.path-input-group input').inputValue()).toBe('/mnt/Spiele Ordner/ゲーム');
    await browse.click();
    await expect.poll(() => ui.pending(page, 'choose_install_path')).toBe(1);
    expect((await ui.calls(page, 'choose_install_path')).length).toBe(2);
    await page.context().close();
  });

  it('a path longer than its field shows its end, where the folder names are, and the whole path as a tooltip', async () => {
    const long = '/home/player/a rather long folder/with more levels/below that/Spiele/ゲーム/VelmoraGames';
    const { page } = await h.open({ replies: { choose_install_path: { ok: long } } });
    await openDialog(page);
    const field = page.locator('.path-input-group input');
    const scrolled = () => field.evaluate((e) => e.scrollWidth - e.clientWidth - e.scrollLeft);
    await page.locator('.path-input-group button').click();
    await expect.poll(() => field.inputValue()).toBe(long);
    expect(await field.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    await expect.poll(scrolled).toBeLessThanOrEqual(1);
    expect(await field.getAttribute('title')).toBe(long);
    // Opened again, the field still shows the end.
    await page.locator('.install-close').click();
    await openDialog(page);
    await expect.poll(scrolled).toBeLessThanOrEqual(1);
    await page.context().close();
  });

  it('browse failing shows the toast above the dialog and keeps the path', async () => {
    const { page, console } = await h.open({ replies: { choose_install_path: { err: 'no portal' } } });
    await openDialog(page);
    await page.locator('.path-input-group button').click();
    await expect.poll(() => ui.toast(page).locator('p').textContent()).toBe('选择路径失败: no portal');
    expect(await page.locator('.path-input-group input').inputValue()).toBe(DEFAULT_DIR);
    expect(console.filter((m) => m.type === 'error')).toEqual([]);
    const onTop = await page.evaluate(() => {
      const r = document.querySelector('.error-toast')!.getBoundingClientRect();
      return document.elementFromPoint(r.x + 10, r.y + 10)?.closest('.error-toast') !== null;
    });
    expect(onTop).toBe(true);
    await ui.shot(page, '13-toast-over-dialog');
    await page.context().close();
  });

  it('a failed disk query keeps the last value (0.00 GB at first)', async () => {
    const { page, console } = await h.open({ replies: { get_disk_info: { err: 'no such volume' } } });
    await openDialog(page);
    expect(await page.locator('.install-disk-info p').first().textContent()).toBe('Disk Free: 0.00 GB');
    expect(console.some((m) => m.type === 'error' && m.text.startsWith('获取磁盘信息失败:'))).toBe(true);
    await page.context().close();
  });

  it('without a configuration shows "Velmora Launcher" and "--" for the required space', async () => {
    const { page } = await h.open({ replies: { load_config: { hold: true } } }, false);
    await expect.poll(() => ui.pending(page, 'load_config')).toBe(1);
    // The loading overlay lies above the settings button; the click reaches it directly.
    await ui.settingsButton(page).dispatchEvent('click');
    await expect.poll(() => page.locator('.install-title').textContent()).toBe('Velmora Launcher');
    expect(await page.locator('.install-disk-info p').allTextContents()).toEqual(['Disk Free: 0.00 GB', 'Required: -- GB']);
    expect(await page.locator('.install-banner-img').count()).toBe(0);
    await page.context().close();
  });
});

describe('error toast', () => {
  const digest = (c: string) => c.repeat(64);
  it.each([
    ['digest mismatch', `文件校验失败: SHA256 不匹配（期望 ${digest('a')}，实际 ${digest('b')}）`],
    ['launch failure', '启动游戏失败: 找不到游戏执行文件: velmora-game\n安装路径: /home/player/VelmoraGames/' +
      'Velmora_Chronicles_of_the_Tide_Collectors_Edition_1.2.0/bin/linux-x86_64/release\n\n请检查后台配置的 executable 字段是否正确'],
  ])('a long text (%s) wraps inside the toast, which stays clear of the window buttons', async (name, text) => {
    const { page } = await h.open();
    await ui.emit(page, 'download://error', text);
    await expect.poll(() => ui.toast(page).count()).toBe(1);
    const box = await page.evaluate(() => {
      const rect = (s: string) => document.querySelector(s)!.getBoundingClientRect().toJSON();
      const p = document.querySelector('.error-toast p')!;
      return { toast: rect('.error-toast'), close: rect('.error-toast button'), controls: rect('.window-controls'),
               overflow: p.scrollWidth - p.clientWidth };
    });
    expect(box.overflow).toBe(0);
    expect(box.toast.width).toBeLessThanOrEqual(300);
    expect(box.toast.left).toBeGreaterThanOrEqual(0);
    expect(box.toast.right).toBeLessThanOrEqual(1000);
    expect(box.toast.bottom).toBeLessThanOrEqual(625);
    expect(box.toast.top).toBeGreaterThanOrEqual(box.controls.bottom);
    expect(box.close.right).toBeLessThanOrEqual(box.toast.right);
    expect(box.close.bottom).toBeLessThanOrEqual(box.toast.bottom);
    await ui.shot(page, `18-toast-long-text-${name.replace(' ', '-')}`);
    await page.context().close();
  });

  it('stays until closed, is replaced by a later error, and closing clears the text', async () => {
    const { page } = await h.open();
    await ui.emit(page, 'download://error', 'first');
    await expect.poll(() => ui.toast(page).locator('p').textContent()).toBe('下载错误: first');
    await page.waitForTimeout(300);
    expect(await ui.toast(page).isVisible()).toBe(true);
    await ui.emit(page, 'download://error', 'second');
    await expect.poll(() => ui.toast(page).locator('p').textContent()).toBe('下载错误: second');
    expect(await ui.toast(page).locator('button').textContent()).toBe('关闭');
    await ui.toast(page).locator('button').click();
    expect(await ui.toast(page).count()).toBe(0);
    expect(await ui.mainButton(page).textContent()).toBe('Retry');
    await page.context().close();
  });
});

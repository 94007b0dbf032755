// Start-up: version, configuration load, install check, subscriptions, loading
// overlay, fatal screen and retry, first launch.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_DIR, Harness, subscribed, ui } from './harness';
import { installRecord, sampleConfig, updateAvailable, upToDate } from '../support/fixtures';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

describe('start-up', () => {
  it('asks for the version, loads, checks, then subscribes to the five events in order', async () => {
    const { page, console } = await h.open();
    const calls = await ui.calls(page);
    expect(calls.map((c) => c.cmd)).toEqual(['load_config', 'get_disk_info', 'check_game_update']);
    expect(calls[1].args).toEqual({ path: DEFAULT_DIR });
    expect(await page.evaluate(() => Object.keys(window.__fake.listeners))).toEqual([
      'download://progress',
      'download://complete',
      'download://error',
      'install://progress',
      'install://complete',
    ]);
    expect(await page.locator('.version-info').textContent()).toBe('v0.2.0');
    expect(await ui.mainButton(page).textContent()).toBe('Download Game');
    expect(await ui.progressText(page).textContent()).toBe('0%');
    expect(await page.locator('.launcher-loading').count()).toBe(0);
    const logs = console.map((m) => m.text);
    expect(logs).toContain('✅ 配置加载成功: Velmora: Chronicles of the Tide 语言: en');
    expect(logs).toContain('ℹ️  游戏未安装');
    expect(console.filter((m) => m.type === 'error' || m.type === 'pageerror')).toEqual([]);
    await ui.shot(page, '02-idle');
    await page.context().close();
  });

  it('shows v0.1.0 when the version query fails', async () => {
    const { page, console } = await h.open({ version: null });
    expect(await page.locator('.version-info').textContent()).toBe('v0.1.0');
    expect(console.some((m) => m.type === 'error' && m.text.startsWith('获取版本号失败:'))).toBe(true);
    await page.context().close();
  });

  it('shows the loading overlay and a disabled "Loading..." button until the configuration arrives', async () => {
    const { page } = await h.open({ replies: { load_config: { hold: true } } }, false);
    await expect.poll(() => ui.pending(page, 'load_config')).toBe(1);
    await expect.poll(() => page.locator('.launcher-loading p').textContent()).toBe('正在加载配置...');
    expect(await ui.mainButton(page).textContent()).toBe('Loading...');
    expect(await ui.mainButton(page).isDisabled()).toBe(true);
    expect(await page.locator('.install-title').count()).toBe(0);
    await ui.shot(page, '01-loading');
    await ui.release(page, 'load_config', { ok: sampleConfig() });
    await subscribed(page);
    expect(await page.locator('.launcher-loading').count()).toBe(0);
    expect(await ui.mainButton(page).isDisabled()).toBe(false);
    await page.context().close();
  });

  it('takes the recorded install folder when the game is up to date', async () => {
    const { page, console } = await h.open({
      replies: { check_game_update: { ok: upToDate() }, check_game_installed: { ok: installRecord('/games/Velmora') } },
    });
    expect(await ui.mainButton(page).textContent()).toBe('Launch Game');
    expect(await ui.progressText(page).textContent()).toBe('Installed');
    expect(console.map((m) => m.text)).toEqual(
      expect.arrayContaining(['✅ 游戏已安装: v1.2.0', '📂 安装路径: /games/Velmora']),
    );
    await ui.mainButton(page).click();
    await expect
      .poll(() => ui.calls(page, 'launch_game'))
      .toEqual([{ cmd: 'launch_game', args: { installPath: '/games/Velmora', executable: 'velmora-game' } }]);
    await ui.shot(page, '08-installed');
    // The dialog still shows the default folder's free space (no refresh after the check).
    expect((await ui.calls(page, 'get_disk_info')).length).toBe(1);
    await page.context().close();
  });

  it('offers the update with the recorded folder when an older version is installed', async () => {
    const { page, console } = await h.open({
      replies: {
        check_game_update: { ok: updateAvailable() },
        check_game_installed: { ok: installRecord('/games/Velmora Old') },
      },
    });
    expect(await ui.mainButton(page).textContent()).toBe('Update Game');
    expect(await ui.progressText(page).textContent()).toBe('Update Available');
    expect(console.map((m) => m.text)).toContain('🔄 发现新版本: 1.1.0 → 1.2.0');
    await ui.shot(page, '09-update-available');
    await ui.mainButton(page).click();
    await expect.poll(() => ui.dialog(page).count()).toBe(1);
    expect(await page.locator('.path-input-group input').inputValue()).toBe('/games/Velmora Old');
    await page.locator('.install-submit').click();
    await expect
      .poll(() => ui.calls(page, 'start_download'))
      .toEqual([{ cmd: 'start_download', args: { installPath: '/games/Velmora Old' } }]);
    await page.context().close();
  });

  it.each([
    ['check_game_update fails', { check_game_update: { err: '配置未加载' } }],
    [
      'check_game_installed fails after up_to_date',
      { check_game_update: { ok: upToDate() }, check_game_installed: { err: 'boom' } },
    ],
    [
      'check_game_installed fails after update_available',
      { check_game_update: { ok: updateAvailable() }, check_game_installed: { err: 'boom' } },
    ],
  ])('ends in "idle" when %s', async (_name, replies) => {
    const { page, console } = await h.open({ replies });
    expect(await ui.mainButton(page).textContent()).toBe('Download Game');
    expect(console.some((m) => m.type === 'error' && m.text.startsWith('检查安装状态失败:'))).toBe(true);
    expect(await ui.toast(page).count()).toBe(0);
    await page.context().close();
  });

  it('leaves the status alone for an unknown check answer', async () => {
    const { page } = await h.open({
      replies: {
        check_game_update: { ok: { status: 'weird', current_version: '', latest_version: '', needs_update: false } },
      },
    });
    expect(await ui.mainButton(page).textContent()).toBe('Download Game');
    expect((await ui.calls(page, 'check_game_installed')).length).toBe(0);
    await page.context().close();
  });
});

describe('fatal screen', () => {
  it('covers the window after a failed load and a retry brings the page back', async () => {
    const { page, console } = await h.open({
      replies: {
        load_config: [{ err: '网络请求失败（app_id=30350）: connection refused' }, { ok: sampleConfig() }],
        check_game_update: [{ err: '配置未加载' }, { ok: upToDate() }],
      },
      storage: null,
    });
    const fatal = ui.fatal(page);
    expect(await fatal.isVisible()).toBe(true);
    expect(await fatal.locator('.fatal-error-icon').textContent()).toBe('⚠️');
    expect(await fatal.locator('h2').textContent()).toBe('配置加载失败');
    expect(await fatal.locator('.fatal-error-msg').textContent()).toBe(
      '配置加载失败: 网络请求失败（app_id=30350）: connection refused',
    );
    expect(await fatal.locator('.fatal-error-hint').textContent()).toBe(
      '请检查网络连接后重试。若持续失败，请联系客服。',
    );
    expect(await ui.mainButton(page).textContent()).toBe('Loading...');
    expect(await ui.mainButton(page).isDisabled()).toBe(false);
    // It covers the window buttons: a click there lands on the fatal screen.
    const hit = await page.evaluate(() => {
      const b = document.querySelector('.win-btn[title="Close"]')!.getBoundingClientRect();
      return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)?.closest('.fatal-error') !== null;
    });
    expect(hit).toBe(true);
    expect(await ui.toast(page).count()).toBe(0);
    expect(
      console.some(
        (m) => m.type === 'error' && m.text === '配置加载失败: 网络请求失败（app_id=30350）: connection refused',
      ),
    ).toBe(true);
    // A failed load leaves the first-launch key absent.
    expect(await page.evaluate(() => localStorage.getItem('first_launch'))).toBeNull();
    await ui.shot(page, '12-fatal');

    await fatal.locator('.fatal-error-retry').click();
    await expect.poll(() => ui.mainButton(page).textContent()).toBe('Launch Game');
    expect(await fatal.count()).toBe(0);
    expect((await ui.calls(page)).map((c) => c.cmd)).toEqual([
      'load_config',
      'check_game_update',
      'load_config',
      'get_disk_info',
      'check_game_update',
      'check_game_installed',
    ]);
    // The retry runs load and check only; the subscriptions stay single.
    expect(await page.evaluate(() => Object.values(window.__fake.listeners).map((l) => l.length))).toEqual([
      1, 1, 1, 1, 1,
    ]);
    // The first-start dialog opens after the successful retry, and the key is stored.
    expect(await ui.dialog(page).isVisible()).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('first_launch'))).toBe('false');
    await page.context().close();
  });

  it('a retry that fails again keeps the screen with the new text', async () => {
    const { page } = await h.open({ replies: { load_config: [{ err: 'first' }, { err: 'second' }] } });
    await ui.fatal(page).locator('.fatal-error-retry').click();
    await expect.poll(() => ui.fatal(page).locator('.fatal-error-msg').textContent()).toBe('配置加载失败: second');
    expect((await ui.calls(page, 'check_game_update')).length).toBe(1);
    await page.context().close();
  });
});

describe('first launch', () => {
  it('opens the dialog once the configuration is loaded and stores "false"', async () => {
    const context = await h.newContext();
    const first = await h.open({ storage: null, context });
    expect(await ui.dialog(first.page).isVisible()).toBe(true);
    expect(await first.page.locator('.launcher-loading').count()).toBe(0);
    expect(await first.page.evaluate(() => localStorage.getItem('first_launch'))).toBe('false');
    await ui.shot(first.page, '03-first-launch-dialog');
    await first.page.close();
    // The next start in the same profile keeps the dialog closed.
    const second = await h.open({ storage: null, context });
    expect(await ui.dialog(second.page).count()).toBe(0);
    await context.close();
  });

  it.each(['true', 'false', ''])('a stored "%s" keeps the dialog closed', async (value) => {
    const { page } = await h.open({ storage: { first_launch: value } });
    expect(await ui.dialog(page).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('first_launch'))).toBe(value);
    await page.context().close();
  });
});

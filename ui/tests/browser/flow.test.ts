// Every change of the status, driven through the controls and the native events.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEFAULT_DIR, Harness, ui, type OpenOptions } from './harness';
import { installRecord, updateAvailable, upToDate } from '../support/fixtures';

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const LABELS: Record<string, string> = {
  idle: 'Download Game',
  downloading: 'Pause',
  paused: 'Resume',
  error: 'Retry',
  installing: 'Installing...',
  completed: 'Launch Game',
  installed: 'Launch Game',
  update_available: 'Update Game',
};

async function label(page: Page): Promise<string | null> {
  return ui.mainButton(page).textContent();
}

async function expectStatus(page: Page, status: string): Promise<void> {
  await expect.poll(() => label(page)).toBe(LABELS[status]);
}

async function startFromDialog(page: Page): Promise<void> {
  await ui.settingsButton(page).click();
  await page.locator('.install-submit').click();
  await expectStatus(page, 'downloading');
}

// Opens the page and brings it into `status` the way a player would get there.
async function pageIn(status: string, extra: OpenOptions = {}): Promise<Page> {
  const replies = { ...extra.replies };
  if (status === 'installed') {
    replies.check_game_update = { ok: upToDate() };
    replies.check_game_installed = { ok: installRecord('/games/Velmora') };
  }
  if (status === 'update_available') {
    replies.check_game_update = { ok: updateAvailable() };
    replies.check_game_installed = { ok: installRecord('/games/Velmora') };
  }
  if (status === 'installing') replies.install_game = { hold: true };
  const { page } = await h.open({ ...extra, replies });
  switch (status) {
    case 'downloading':
      await startFromDialog(page);
      break;
    case 'paused':
      await startFromDialog(page);
      await ui.mainButton(page).click();
      break;
    case 'error':
      await ui.emit(page, 'download://error', 'boom');
      await ui.toast(page).locator('button').click();
      break;
    case 'installing':
    case 'completed':
      // A finished download reports 100% before it completes.
      await ui.emit(page, 'download://progress', {
        downloaded: 9,
        total: 9,
        percent: 100,
        speed_bps: 0,
        remaining_secs: 0,
      });
      await ui.emit(page, 'download://complete');
      if (status === 'completed') await ui.emit(page, 'install://complete');
      break;
  }
  await expectStatus(page, status);
  return page;
}

describe('status transitions', () => {
  it.each(['idle', 'paused', 'error', 'completed', 'installed', 'update_available'])(
    'start_download succeeding from "%s" gives "downloading"',
    async (from) => {
      const page = await pageIn(from);
      expect(await ui.settingsButton(page).isDisabled()).toBe(false);
      await ui.settingsButton(page).click();
      expect(await ui.dialog(page).isVisible()).toBe(true);
      await page.locator('.install-submit').click();
      await expectStatus(page, 'downloading');
      expect(await ui.dialog(page).count()).toBe(0);
      const starts = await ui.calls(page, 'start_download');
      const expectedPath = from === 'installed' || from === 'update_available' ? '/games/Velmora' : DEFAULT_DIR;
      expect(starts[starts.length - 1].args).toEqual({ installPath: expectedPath });
      await page.context().close();
    },
  );

  it('start_download failing leaves the status, keeps the dialog closed and shows the toast', async () => {
    const page = await pageIn('idle', { replies: { start_download: { err: '创建安装目录失败: Permission denied' } } });
    await ui.mainButton(page).click();
    await page.locator('.install-submit').click();
    await expect
      .poll(() => ui.toast(page).locator('p').textContent())
      .toBe('下载失败: 创建安装目录失败: Permission denied');
    expect(await label(page)).toBe(LABELS.idle);
    expect(await ui.dialog(page).count()).toBe(0);
    await page.context().close();
  });

  it('a second start while the first start_download is still answering sends nothing', async () => {
    // Two starts would run two download loops over the same package file.
    const page = await pageIn('idle', { replies: { start_download: { hold: true } } });
    await ui.mainButton(page).click();
    await page.locator('.install-submit').click();
    await ui.mainButton(page).click();
    await page.locator('.install-submit').click();
    await page.waitForTimeout(200);
    expect(await ui.pending(page, 'start_download')).toBe(1);
    expect(await ui.dialog(page).count()).toBe(0);
    await ui.release(page, 'start_download', { ok: null });
    await expectStatus(page, 'downloading');
    expect((await ui.calls(page, 'start_download')).length).toBe(1);
    await page.context().close();
  });

  it('pause: "downloading" to "paused" only once the call succeeds', async () => {
    const page = await pageIn('downloading', { replies: { pause_download: { hold: true } } });
    await ui.mainButton(page).click();
    await expect.poll(() => ui.pending(page, 'pause_download')).toBe(1);
    expect(await label(page)).toBe(LABELS.downloading);
    await ui.release(page, 'pause_download', { ok: null });
    await expectStatus(page, 'paused');
    await ui.shot(page, '05-paused');
    await page.context().close();
  });

  it('pause failing keeps "downloading" and logs', async () => {
    const { page, console } = await h.open({ replies: { pause_download: { err: 'no download' } } });
    await startFromDialog(page);
    await ui.mainButton(page).click();
    await expect.poll(() => console.some((m) => m.type === 'error' && m.text.startsWith('暂停失败:'))).toBe(true);
    expect(await label(page)).toBe(LABELS.downloading);
    expect(await ui.toast(page).count()).toBe(0);
    await page.context().close();
  });

  it.each(['paused', 'error'])('resume succeeding from "%s" gives "downloading"', async (from) => {
    const page = await pageIn(from, { replies: { resume_download: { hold: true } } });
    await ui.mainButton(page).click();
    await expect.poll(() => ui.pending(page, 'resume_download')).toBe(1);
    expect(await label(page)).toBe(LABELS[from]);
    await ui.release(page, 'resume_download', { ok: null });
    await expectStatus(page, 'downloading');
    await page.context().close();
  });

  it('ignores further pause or resume clicks while one such call is pending', async () => {
    const page = await pageIn('paused', { replies: { resume_download: { hold: true } } });
    await ui.mainButton(page).click();
    await ui.mainButton(page).click();
    await ui.mainButton(page).click();
    await expect.poll(() => ui.pending(page, 'resume_download')).toBe(1);
    await ui.release(page, 'resume_download', { ok: null });
    await expectStatus(page, 'downloading');
    // Once answered, the button takes clicks again.
    await ui.mainButton(page).click();
    await expectStatus(page, 'paused');
    expect((await ui.calls(page, 'resume_download')).length).toBe(1);
    await page.context().close();
  });

  it('resume failing keeps "paused" and logs', async () => {
    const { page, console } = await h.open({ replies: { resume_download: { err: 'gone' } } });
    await startFromDialog(page);
    await ui.mainButton(page).click();
    await expectStatus(page, 'paused');
    await ui.mainButton(page).click();
    await expect.poll(() => console.some((m) => m.type === 'error' && m.text.startsWith('继续失败:'))).toBe(true);
    expect(await label(page)).toBe(LABELS.paused);
    await page.context().close();
  });

  it.each(['idle', 'downloading', 'paused', 'error', 'completed', 'installed', 'update_available'])(
    'download://complete in "%s" gives "installing" and calls install_game with the options',
    async (from) => {
      const page = await pageIn(from, { replies: { install_game: { hold: true } } });
      await ui.emit(page, 'download://complete');
      await expectStatus(page, 'installing');
      expect(await ui.progressText(page).textContent()).toBe('Installing');
      const all = await ui.calls(page, 'install_game');
      // Reaching "completed" took one installation already.
      expect(all).toHaveLength(from === 'completed' ? 2 : 1);
      const installs = all.slice(-1);
      expect(Object.keys(installs[0].args)).toEqual(['installBasePath', 'options']);
      expect(Object.keys(installs[0].args.options as object)).toEqual([
        'desktop_shortcut',
        'start_menu_shortcut',
        'auto_start',
        'launch_after_install',
      ]);
      expect(installs[0].args.options).toEqual({
        desktop_shortcut: true,
        start_menu_shortcut: false,
        auto_start: false,
        launch_after_install: true,
      });
      if (from === 'downloading') await ui.shot(page, '06-installing');
      await page.context().close();
    },
  );

  it('install_game failing gives "error" with the toast, and the main button resumes', async () => {
    const page = await pageIn('downloading', { replies: { install_game: { err: '解压失败: bad archive' } } });
    await ui.emit(page, 'download://complete');
    await expectStatus(page, 'error');
    expect(await ui.toast(page).locator('p').textContent()).toBe('安装失败: 解压失败: bad archive');
    await ui.mainButton(page).click();
    await expect.poll(async () => (await ui.calls(page, 'resume_download')).length).toBe(1);
    await expectStatus(page, 'downloading');
    await page.context().close();
  });

  it.each(['idle', 'downloading', 'paused', 'installing', 'completed', 'installed', 'update_available'])(
    'download://error in "%s" gives "error" with the toast',
    async (from) => {
      const page = await pageIn(from);
      await ui.emit(page, 'download://error', '所有分片下载失败');
      await expectStatus(page, 'error');
      expect(await ui.toast(page).locator('p').textContent()).toBe('下载错误: 所有分片下载失败');
      if (from === 'downloading') await ui.shot(page, '10-download-error');
      await page.context().close();
    },
  );

  it.each(['idle', 'downloading', 'paused', 'error', 'installing', 'installed', 'update_available'])(
    'install://complete in "%s" gives "completed"',
    async (from) => {
      const page = await pageIn(from);
      await ui.emit(page, 'install://complete');
      await expectStatus(page, 'completed');
      // The fill spans the track; the text keeps the last percent.
      expect(await page.locator('.progress-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('100%');
      if (from === 'installing') await ui.shot(page, '07-completed');
      await page.context().close();
    },
  );

  it('logs the download and installation milestones', async () => {
    const { page, console } = await h.open({ replies: { install_game: { hold: true } } });
    await ui.emit(page, 'download://complete');
    await ui.emit(page, 'install://complete');
    await expectStatus(page, 'completed');
    const logs = console.map((m) => m.text);
    expect(logs).toContain('✅ 下载完成，开始安装...');
    expect(logs).toContain('✅ 安装完成');
    await page.context().close();
  });

  it('a late install://complete after a failed record save is replaced by the error', async () => {
    const page = await pageIn('downloading', { replies: { install_game: { hold: true } } });
    await ui.emit(page, 'download://complete');
    await ui.emit(page, 'install://complete');
    await expectStatus(page, 'completed');
    await ui.release(page, 'install_game', { err: '写入安装信息失败: disk full' });
    await expectStatus(page, 'error');
    expect(await ui.toast(page).locator('p').textContent()).toBe('安装失败: 写入安装信息失败: disk full');
    await page.context().close();
  });

  it('a pause answered after the installation started leaves "paused" until install://complete', async () => {
    const page = await pageIn('downloading', {
      replies: { pause_download: { hold: true }, install_game: { hold: true } },
    });
    await ui.mainButton(page).click();
    await ui.emit(page, 'download://complete');
    await expectStatus(page, 'installing');
    await ui.release(page, 'pause_download', { ok: null });
    await expectStatus(page, 'paused');
    await ui.emit(page, 'install://complete');
    await expectStatus(page, 'completed');
    await page.context().close();
  });

  it('the main button does nothing while installing', async () => {
    const page = await pageIn('installing');
    const before = (await ui.calls(page)).length;
    await ui.mainButton(page).click();
    await page.waitForTimeout(100);
    expect((await ui.calls(page)).length).toBe(before);
    expect(await ui.dialog(page).count()).toBe(0);
    await page.context().close();
  });
});

describe('progress', () => {
  it.each([
    [42.26, '42%', '42.26%'],
    [0.4, '0%', '0.4%'],
    [99.5, '100%', '99.5%'],
    [120, '100%', '100%'],
    [-5, '0%', '0%'],
    [0, '0%', '0%'],
  ])('percent %j shows %s with the fill at %s', async (percent, text, width) => {
    const page = await pageIn('downloading');
    await ui.emit(page, 'download://progress', { downloaded: 1, total: 2, percent, speed_bps: 10, remaining_secs: 3 });
    await expect.poll(() => ui.progressText(page).textContent()).toBe(text);
    expect(await page.locator('.progress-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe(width);
    if (percent === 42.26) await ui.shot(page, '04-downloading');
    await page.context().close();
  });

  it('keeps the status in "paused" when progress arrives', async () => {
    const page = await pageIn('paused');
    await ui.emit(page, 'download://progress', {
      downloaded: 1,
      total: 2,
      percent: 55,
      speed_bps: 0,
      remaining_secs: 0,
    });
    await expect.poll(() => ui.progressText(page).textContent()).toBe('55%');
    expect(await label(page)).toBe(LABELS.paused);
    await page.context().close();
  });

  it('logs install progress and changes nothing else', async () => {
    const { page, console } = await h.open();
    await ui.emit(page, 'install://progress', { current: 3, total: 10, percent: 30, current_file: 'a.bin' });
    await expect.poll(() => console.some((m) => m.text.startsWith('安装进度:'))).toBe(true);
    expect(await ui.progressText(page).textContent()).toBe('0%');
    expect(await label(page)).toBe(LABELS.idle);
    await page.context().close();
  });
});

describe('launch', () => {
  it('launches from "completed" with the chosen base folder', async () => {
    const page = await pageIn('completed');
    await ui.mainButton(page).click();
    await expect
      .poll(() => ui.calls(page, 'launch_game'))
      .toEqual([{ cmd: 'launch_game', args: { installPath: DEFAULT_DIR, executable: 'velmora-game' } }]);
    expect(await label(page)).toBe(LABELS.completed);
    await page.context().close();
  });

  it('a double click on the main button is one press: one game, not two', async () => {
    const page = await pageIn('installed');
    await ui.mainButton(page).dblclick();
    await page.waitForTimeout(200);
    expect((await ui.calls(page, 'launch_game')).length).toBe(1);
    await page.context().close();
  });

  it('a double click on Pause pauses and does not resume straight away', async () => {
    const page = await pageIn('downloading');
    await ui.mainButton(page).dblclick();
    await expect.poll(() => label(page)).toBe(LABELS.paused);
    await page.waitForTimeout(200);
    expect((await ui.calls(page)).filter((c) => c.cmd === 'pause_download' || c.cmd === 'resume_download')).toEqual([
      { cmd: 'pause_download', args: {} },
    ]);
    expect(await label(page)).toBe(LABELS.paused);
    await page.context().close();
  });

  it('a failed launch shows the toast and keeps the status', async () => {
    const page = await pageIn('installed', { replies: { launch_game: { err: '启动游戏失败: not found' } } });
    await ui.mainButton(page).click();
    await expect.poll(() => ui.toast(page).locator('p').textContent()).toBe('启动游戏失败: 启动游戏失败: not found');
    expect(await label(page)).toBe(LABELS.installed);
    await page.context().close();
  });
});

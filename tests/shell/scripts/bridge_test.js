// Injected into the launcher's page by velmora-shell-test: calls real commands
// through the real bridge and prints one line per check, then "N passed, N failed".
// The window stays open afterwards for the checks made with X tools.
(() => {
  'use strict';
  const testChannel = window.webkit.messageHandlers.velmoraTest;
  const harness = (op, extra = {}) => testChannel.postMessage({ op, ...extra });
  const print = (text) => harness('print', { text });
  if (window.top !== window) return;

  let passed = 0;
  let failed = 0;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function check(name, fn) {
    try {
      await fn();
      passed++;
      await print('ok   ' + name);
    } catch (e) {
      failed++;
      await print('FAIL ' + name + ': ' + (e && e.message ? e.message : JSON.stringify(e)));
    }
  }
  function expectEqual(actual, expected, what = '') {
    const a = JSON.stringify(actual);
    const b = JSON.stringify(expected);
    if (a !== b) throw new Error(`${what} expected ${b}, got ${a}`);
  }
  function expect(condition, what) {
    if (!condition) throw new Error(what);
  }
  async function rejection(promise) {
    try {
      const value = await promise;
      throw new Error('resolved with ' + JSON.stringify(value));
    } catch (e) {
      if (e instanceof Error && e.message.startsWith('resolved with')) throw e;
      return e;
    }
  }
  async function waitFor(condition, what, ms = 5000) {
    const end = Date.now() + ms;
    while (!(await condition())) {
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(25);
    }
  }

  async function run() {
    const v = window.__VELMORA__;

    await check('the bridge is injected with its API', async () => {
      expect(v && typeof v.invoke === 'function' && typeof v.listen === 'function', 'no bridge');
      expectEqual(v.dragRegionAttribute, 'data-drag-region');
      expect(v.defaultInstallDir.startsWith('/') && v.defaultInstallDir.endsWith('/VelmoraGames'),
        'default install dir ' + v.defaultInstallDir);
      expect(Object.isFrozen(v), 'the bridge object can be changed by the page');
    });

    await check('application information', async () => {
      expectEqual(await v.app.getVersion(), '0.2.0');
      expectEqual(await v.app.getName(), 'Velmora Game Launcher');
      expectEqual(await v.app.getIdentifier(), 'com.velmora.game-launcher');
      expectEqual(await v.invoke('app|version', {}), '0.2.0');
      expect((await v.invoke('app|shell_version')).startsWith('WebKitGTK '), 'shell version');
    });

    await check('get_disk_info of the root and of a folder that does not exist yet', async () => {
      const root = await v.invoke('get_disk_info', { path: '/' });
      expectEqual(Object.keys(root), ['total', 'free']);
      expect(root.total > 0 && root.free <= root.total, 'sizes ' + JSON.stringify(root));
      const home = v.defaultInstallDir.replace(/\/VelmoraGames$/, '');
      const there = await v.invoke('get_disk_info', { path: home });
      const notYet = await v.invoke('get_disk_info', { path: v.defaultInstallDir + '/not/yet/made', extra: 1 });
      expectEqual(notYet.total, there.total, 'total of the nearest existing folder');
    });

    await check('argument errors come from the bridge', async () => {
      expectEqual(await rejection(v.invoke('get_disk_info', {})),
        'invalid args `path` for command `get_disk_info`: command get_disk_info missing required key path');
      expectEqual(await rejection(v.invoke('get_disk_info', { path: 5 })),
        'invalid args `path` for command `get_disk_info`: invalid type: integer `5`, expected a string');
    });

    await check('get_log_dir answers the log folder', async () => {
      const dir = await v.invoke('get_log_dir');
      expect(dir.endsWith('/VelmoraGameLauncher/logs'), dir);
    });

    await check('names not in the table are not found', async () => {
      for (const name of ['Get_log_dir', 'get_log_dir ', 'get_log', 'window_closed', '']) {
        expectEqual(await rejection(v.invoke(name, {})), `Command ${name} not found`);
      }
    });

    await check('shell operations outside the grant are refused', async () => {
      for (const name of ['window|minimize', 'window|close', 'window|start_dragging', 'fs|read_file',
        'dialog|open', 'opener|open_path', 'webview|set_zoom']) {
        expectEqual(await rejection(v.invoke(name, {})), `Command ${name} not allowed by ACL`);
      }
    });

    await check('a granted operation this shell does not offer answers an error', async () => {
      expectEqual(await rejection(v.invoke('menu|new', {})), 'Command menu|new is granted but not offered by this shell');
    });

    await check('the URL opener operation keeps to its scope', async () => {
      const e = await rejection(v.invoke('opener|open_url', { url: 'file:///etc/passwd' }));
      expect(typeof e === 'string' && e.includes('scope'), e);
    });

    await check('open_url refuses local files and non-folders', async () => {
      expectEqual(await rejection(v.invoke('open_url', { url: 'file:///etc/passwd' })),
        '拒绝打开本地文件链接: file:///etc/passwd');
      expectEqual(await rejection(v.invoke('open_url', { url: '/etc/passwd' })),
        '拒绝打开: /etc/passwd 不是已存在的文件夹');
      expectEqual(await rejection(v.invoke('open_url', { url: '/no/such/folder' })),
        '拒绝打开: /no/such/folder 不是已存在的文件夹');
    });

    await check('events arrive in order and stop after unlisten', async () => {
      const got = [];
      const unlisten = await v.listen('test://ping', (e) => got.push([e.event, e.payload.n]));
      for (let n = 0; n < 3; n++) await v.invoke('event|emit', { event: 'test://ping', payload: { n } });
      await waitFor(() => got.length === 3, 'three events');
      expectEqual(got, [['test://ping', 0], ['test://ping', 1], ['test://ping', 2]]);
      unlisten();
      await v.invoke('event|emit', { event: 'test://ping', payload: { n: 3 } });
      await sleep(200);
      expectEqual(got.length, 3, 'events after unlisten');
      expectEqual(await rejection(v.invoke('event|listen', { event: 'bad name!', handler: 1 })),
        'invalid args `event` for command `event|listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.');
    });

    await check('a burst of 5,000 events from a worker thread arrives whole and in order', async () => {
      const seen = [];
      await v.listen('download://progress', (e) => seen.push(e.payload.n));
      await harness('emit_burst', { event: 'download://progress', count: 5000 });
      await waitFor(() => seen.length >= 5000, '5000 events', 20000);
      for (let i = 0; i < 5000; i++) if (seen[i] !== i) throw new Error(`event ${i} is ${seen[i]}`);
    });

    await check('many calls at once are each answered once', async () => {
      const calls = [];
      for (let i = 0; i < 50; i++) calls.push(v.invoke('get_disk_info', { path: '/' }));
      for (let i = 0; i < 50; i++) calls.push(v.invoke('get_log_dir'));
      const answers = await Promise.all(calls);
      expectEqual(answers.length, 100);
    });

    await check("the folder picker has an empty title, not the program's name", async () => {
      const cancelled = v.invoke('choose_install_path');
      let titles = null;
      await waitFor(async () => (titles = await harness('picker_title')) !== null, 'the folder picker');
      await waitFor(async () => harness('answer_dialog', {}), 'the folder picker');
      await cancelled;
      expectEqual(titles, { net_wm_name: '', wm_name: '' }, 'picker titles');
    });

    await check('choose_install_path: cancelled gives null, a choice gives the folder', async () => {
      const cancelled = v.invoke('choose_install_path');
      await waitFor(async () => harness('answer_dialog', {}), 'the folder picker');
      expectEqual(await cancelled, null);
      const home = v.defaultInstallDir.replace(/\/VelmoraGames$/, '');
      const chosen = v.invoke('choose_install_path');
      await waitFor(async () => harness('answer_dialog', { folder: home }), 'the folder picker');
      expectEqual(await chosen, home);
    });

    await check('outside links go to the URL opener, other links are left alone', async () => {
      const click = (href, target, init = {}) => {
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        document.body.appendChild(a);
        const notPrevented = a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
        a.remove();
        return !notPrevented;
      };
      expectEqual(click('https://velmora.example/', '_blank'), true, 'https, _blank');
      expectEqual(click('mailto:team@velmora.example', '_blank'), true, 'mailto, _blank');
      expectEqual(click('https://velmora.example/', '', { ctrlKey: true }), true, 'https with Ctrl');
      expectEqual(click('https://velmora.example/', '', { shiftKey: true }), true, 'https with Shift');
      expectEqual(click('https://velmora.example/', '_blank', { altKey: true }), false, 'with Alt');
      expectEqual(click('https://velmora.example/', '_blank', { button: 1 }), false, 'middle button');
      expectEqual(click('ftp://velmora.example/', '_blank'), false, 'ftp');
      expectEqual(click('#here', ''), false, 'a link inside the page');
    });

    await check('window_maximize toggles and restores the fixed size, centred', async () => {
      const before = await harness('window_state');
      expectEqual([before.width, before.height, before.resizable, before.decorated], [1000, 625, false, false]);
      await v.invoke('window_maximize');
      await waitFor(async () => (await harness('window_state')).maximized, 'maximised');
      await waitFor(() => window.innerWidth > 1000, 'the page to grow');
      expectEqual(await v.invoke('window|is_maximized'), true);
      await v.invoke('window_maximize');
      await waitFor(async () => {
        const s = await harness('window_state');
        return !s.maximized && s.width === 1000 && s.height === 625;
      }, 'restored');
      const after = await harness('window_state');
      expectEqual([after.x, after.y, after.resizable], [before.x, before.y, false]);
      await waitFor(() => window.innerWidth === 1000 && window.innerHeight === 625, 'the page to shrink');
    });

    await check('two toggles in a row, before the window manager has answered, cancel out', async () => {
      await v.invoke('window_maximize');
      await v.invoke('window_maximize');
      await sleep(500);
      const s = await harness('window_state');
      expectEqual([s.maximized, s.width, s.height], [false, 1000, 625]);
    });

    // A caption of the test's own, so the drag check does not depend on the page's layout.
    const caption = document.createElement('div');
    caption.setAttribute(v.dragRegionAttribute, '');
    caption.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:24px;z-index:2147483647;background:#f2c94c80';
    caption.innerHTML = '<button style="margin-left:250px;height:24px">x</button>';
    document.body.appendChild(caption);

    await print(`${passed} passed, ${failed} failed`);
  }

  window.addEventListener('load', () => {
    run().catch((e) => print('FAIL the test run itself: ' + e).then(() => print(`${passed} passed, ${failed + 1} failed`)));
  });
})();

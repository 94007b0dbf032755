// The real page at the desktop's text scale (GDK_DPI_SCALE, set by the test):
// it is laid out at the window's 1000 x 625 CSS pixels, and every control of
// the main screen and of the install dialog lies inside the window and takes
// the click at its centre. The native side answers the configuration and the
// installation check from here, as the configuration service would. Saves
// screenshots text-scale-<scale>-main.png and -dialog.png.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  const print = (text) => harness('print', { text });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  const GIB = 1073741824;
  const colors = { fill_bg: '#ffd54f', border: '#fff3c4', text: '#1a1a1a' };
  const answers = {
    load_config: {
      schema_version: 1,
      game: { id: 'velmora', name: 'Velmora', version: '1.2.0', package_url: 'https://downloads.example/v.zip',
              package_size: 1.5 * GIB, package_sha256: '', executable: 'velmora-game' },
      ui: {
        assets: { logo: '/dev-assets/logo.png', background: '/dev-assets/background.jpg',
                  install_banner: '/dev-assets/install-banner.png' },
        download_button: { idle: colors, downloading: colors, paused: colors, error: colors, completed: colors },
        progress_bar: { idle: colors, downloading: colors, paused: colors, completed: colors },
      },
      media_links: [
        { type: 'chat', category: 'social', title: 'Community chat', icon: '/dev-assets/icon-qq.png', url: 'https://chat.example' },
        { type: 'email', category: 'support', title: 'Email us', icon: '/dev-assets/icon-email.png', url: 'mailto:help@example.com' },
      ],
      install: { desktop_shortcut_default: true, start_menu_shortcut_default: false, auto_start_default: false,
                 launch_after_install_default: true },
      signature: 'unsigned',
    },
    check_game_update: { status: 'not_installed', current_version: '', latest_version: '1.2.0', needs_update: false },
    check_game_installed: null,
  };
  const channel = window.webkit.messageHandlers.velmora;
  const send = channel.postMessage.bind(channel);
  channel.postMessage = (message) =>
    message && message.cmd in answers ? Promise.resolve(JSON.stringify({ ok: true, value: answers[message.cmd] })) : send(message);

  let passed = 0;
  let failed = 0;
  async function check(name, problems) {
    if (problems.length === 0) passed++;
    else failed++;
    await print(`${problems.length === 0 ? 'ok  ' : 'FAIL'} ${name}${problems.length ? ': ' + problems.join('; ') : ''}`);
  }
  // Each control: inside the box (the window, or the dialog that clips its
  // content) and the topmost element at its centre.
  function misplaced(selectors, box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight }) {
    const problems = [];
    for (const selector of selectors) {
      const all = document.querySelectorAll(selector);
      if (all.length === 0) problems.push(`${selector} missing`);
      for (const element of all) {
        const r = element.getBoundingClientRect();
        const where = `${selector} at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
        if (r.width === 0 || r.height === 0 || r.left < box.left || r.top < box.top || r.right > box.right || r.bottom > box.bottom) {
          problems.push(where + ' not inside ' + JSON.stringify(box));
        } else {
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!hit || !(element === hit || element.contains(hit) || (element.tagName === 'INPUT' && hit.contains(element)))) {
            problems.push(where + ' covered by ' + (hit ? hit.className || hit.tagName : 'nothing'));
          }
        }
      }
    }
    return problems;
  }
  // The part of an element that lies inside the window.
  function visiblePart(element) {
    const r = element.getBoundingClientRect();
    return { left: Math.max(0, r.left), top: Math.max(0, r.top),
             right: Math.min(innerWidth, r.right), bottom: Math.min(innerHeight, r.bottom) };
  }
  async function waitFor(condition, ms = 10000) {
    for (const end = Date.now() + ms; !condition() && Date.now() < end;) await sleep(50);
  }

  window.addEventListener('load', async () => {
    const scale = (await harness('getenv', { name: 'GDK_DPI_SCALE' })) || '1';
    await waitFor(() => document.querySelector('.install-mask') || (document.querySelector('.sidebar-btn') && !document.querySelector('.launcher-loading')));
    await sleep(300);
    if (document.querySelector('.install-mask')) {
      document.querySelector('.install-close').click();  // the first start opens the dialog by itself
      await sleep(300);
    }
    await check(`text scale ${scale}: the page is laid out at 1000 x 625 CSS pixels`,
      innerWidth === 1000 && innerHeight === 625 ? [] : [`${innerWidth} x ${innerHeight}`]);
    await check(`text scale ${scale}: main screen controls inside the window`,
      misplaced(['.win-btn', '.logo-img', '.sidebar-btn', '.download-btn', '.progress-track']));
    await harness('screenshot', { name: `text-scale-${scale}-main` });

    document.querySelector('.win-btn').click();
    await waitFor(() => document.querySelector('.install-submit'));
    await sleep(500);
    await check(`text scale ${scale}: install dialog controls inside the window`,
      misplaced(['.install-title', '.install-close', '.path-input-group input', '.path-input-group button',
                 '.install-option input[type="checkbox"]', '.install-disk-info p', '.install-submit'],
                visiblePart(document.querySelector('.install-window'))));
    await harness('screenshot', { name: `text-scale-${scale}-dialog` });

    await print(`${passed} passed, ${failed} failed`);
    await harness('exit', { code: failed === 0 ? 0 : 1 });
  });
})();

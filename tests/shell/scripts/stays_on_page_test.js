// The window stays on the launcher's page. Injected by velmora-shell-test; run
// by run_window_test.sh in its "player" mode, which then presses keys, opens
// context menus and drops a file from another program onto the window.
//
// Every page shown prints "page URL". The start page moves on to /second (a
// page of the same origin, so that the history has a step back); there the
// script tries to leave by itself (reload, back, a file URL, a blank page, a
// new window), adds a text field for the context-menu check at 20,300
// (200 x 30) and prints "ready". The runner's checks are made on the printed lines.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  const print = (text) => harness('print', { text });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  print('page ' + location.href);
  if (location.protocol !== 'app:') return;

  window.addEventListener('contextmenu', (e) => print('contextmenu on ' + e.target.tagName.toLowerCase()), true);
  window.addEventListener('load', async () => {
    if (location.pathname !== '/second') {
      location.href = '/second';
      return;
    }
    // Tried once: should one of them succeed, the page that follows goes on to "ready".
    if (!sessionStorage.getItem('tried')) {
      sessionStorage.setItem('tried', 'yes');
      const opened = window.open('https://x.example/', '_blank');
      await print('window.open answered ' + (opened === null ? 'null' : 'a window'));
      location.reload();
      await sleep(700);
      history.back();
      await sleep(700);
      location.href = 'file:///';
      await sleep(700);
      location.href = 'about:blank';
      await sleep(700);
    }
    const field = document.createElement('input');
    field.value = 'some text';
    field.style.cssText = 'position:fixed;left:20px;top:300px;width:200px;height:30px;z-index:1000';
    document.body.appendChild(field);
    await print('ready');
  });
})();

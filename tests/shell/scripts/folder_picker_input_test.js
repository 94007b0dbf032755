// The folder picker used by a player's own keys and pointer. Injected by
// velmora-shell-test; run by run_window_test.sh in its "picker" mode, which
// clicks the button this script puts at 100,300 (200 x 60), answers each picker
// that opens with keys (some typed into its location bar) and checks what the
// process printed.
//
// Every click of the button opens the picker through choose_install_path, prints
// "picker open" once it shows and "answered " and the answer when it closes.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  const print = (text) => harness('print', { text });
  window.addEventListener('load', () => {
    const browse = document.createElement('button');
    browse.textContent = 'Browse';
    browse.style.cssText = 'position:fixed;left:100px;top:300px;width:200px;height:60px;z-index:1000';
    browse.addEventListener('click', async () => {
      const answer = window.__VELMORA__.invoke('choose_install_path');
      while ((await harness('picker_title')) === null) await new Promise((r) => setTimeout(r, 50));
      await print('picker open');
      await print('answered ' + JSON.stringify(await answer));
    });
    document.body.appendChild(browse);
    print('ready');
  });
})();

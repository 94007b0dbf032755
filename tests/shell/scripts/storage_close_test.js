// Injected by the storage-and-close window test, once per run: prints what local
// storage holds under "first_launch", stores "false" there, then closes the
// window through the window_close command (the process must then end with 0).
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  window.addEventListener('load', async () => {
    await harness('print', { text: 'first_launch=' + localStorage.getItem('first_launch') });
    localStorage.setItem('first_launch', 'false');
    await window.__VELMORA__.invoke('window_close');
  });
})();

// Closing the window while events keep coming (a download's progress): the
// process ends with exit code 0, whatever was still on its way to the page.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  window.addEventListener('load', async () => {
    const v = window.__VELMORA__;
    let received = 0;
    let closing = false;
    await v.listen('download://progress', async () => {
      if (++received < 50 || closing) return;
      closing = true;
      await harness('print', { text: 'ok   events arrived before the close' });
      await harness('print', { text: '1 passed, 0 failed' });
      v.invoke('window_close');
    });
    await harness('emit_burst', { event: 'download://progress', count: 100000 });
  });
})();

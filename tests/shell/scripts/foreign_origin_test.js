// A page from another origin (loaded by the test channel's "load_foreign" with
// the base http://foreign.example/) gets the bridge object but is refused every
// own command and every shell operation.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  window.addEventListener('load', async () => {
    if (location.protocol === 'app:') {
      await harness('load_foreign', { html: '<!doctype html><p>foreign</p>', base: 'http://foreign.example/' });
      return;
    }
    let passed = 0;
    let failed = 0;
    const v = window.__VELMORA__;
    for (const name of ['get_log_dir', 'get_disk_info', 'window_close', 'open_url', 'app|version', 'event|listen']) {
      let outcome;
      try {
        outcome = 'resolved ' + JSON.stringify(await v.invoke(name, { path: '/', url: 'https://x.example/' }));
      } catch (e) {
        outcome = e;
      }
      const expected = `Command ${name} not allowed by ACL`;
      if (outcome === expected) {
        passed++;
        await harness('print', { text: `ok   ${name} refused from ${location.origin}` });
      } else {
        failed++;
        await harness('print', { text: `FAIL ${name}: ${outcome}` });
      }
    }
    await harness('print', { text: `${passed} passed, ${failed} failed` });
    await harness('exit', { code: failed === 0 ? 0 : 1 });
  });
})();

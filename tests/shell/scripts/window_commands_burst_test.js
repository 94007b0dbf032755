// Many window commands at once, among other calls: each one's operation reaches
// the window after the command itself has answered and let go of everything it
// held, so the operation must not depend on what the command held.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  window.addEventListener('load', async () => {
    const v = window.__VELMORA__;
    let passed = 0;
    let failed = 0;
    const check = async (ok, text) => {
      ok ? passed++ : failed++;
      await harness('print', { text: (ok ? 'ok   ' : 'FAIL ') + text });
    };
    for (let round = 0; round < 10; round++) {
      const calls = [];
      for (let i = 0; i < 100; i++) {
        calls.push(v.invoke('window_minimize'));
        calls.push(v.invoke('get_disk_info', { path: '/' + 'x'.repeat(i) }));
      }
      const outcomes = await Promise.allSettled(calls);
      const rejected = outcomes.filter((o) => o.status !== 'fulfilled');
      await check(rejected.length === 0, `round ${round}: ${calls.length} calls answered` +
                  (rejected.length ? `, ${rejected.length} rejected: ${rejected[0].reason}` : ''));
    }
    // The window still answers after the burst.
    const state = await harness('window_state');
    await check(state && state.width === 1000, 'the window is still there');
    await harness('print', { text: `${passed} passed, ${failed} failed` });
    await harness('exit', { code: failed === 0 ? 0 : 1 });
  });
})();

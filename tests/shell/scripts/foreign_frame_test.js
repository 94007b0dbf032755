// A frame of another origin inside the launcher's own page reaches the shell's
// message channel directly (it has no bridge object of its own) and is refused
// every own command and every shell operation, like a page of another origin.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  const frameScript = `
    const channel = window.webkit.messageHandlers.velmora;
    (async () => {
      const outcomes = {};
      for (const cmd of ['get_log_dir', 'get_disk_info', 'app|version']) {
        try {
          outcomes[cmd] = JSON.parse(await channel.postMessage({ cmd, args: { path: '/' } }));
        } catch (e) {
          outcomes[cmd] = { thrown: String(e) };
        }
      }
      parent.postMessage(outcomes, '*');
    })();`;
  window.addEventListener('load', () => {
    window.addEventListener('message', async (e) => {
      let passed = 0;
      let failed = 0;
      for (const [cmd, reply] of Object.entries(e.data)) {
        const expected = `Command ${cmd} not allowed by ACL`;
        if (reply && reply.ok === false && reply.error === expected) {
          passed++;
          await harness('print', { text: `ok   ${cmd} refused to a data: frame` });
        } else {
          failed++;
          await harness('print', { text: `FAIL ${cmd} from a data: frame: ${JSON.stringify(reply)}` });
        }
      }
      // The page itself still gets its answers.
      const version = await window.__VELMORA__.invoke('app|version');
      version === '0.2.0' ? passed++ : failed++;
      await harness('print', { text: `${version === '0.2.0' ? 'ok  ' : 'FAIL'} the page itself still calls` });
      await harness('print', { text: `${passed} passed, ${failed} failed` });
      await harness('exit', { code: failed === 0 ? 0 : 1 });
    });
    const frame = document.createElement('iframe');
    frame.src = 'data:text/html,' + encodeURIComponent('<script>' + frameScript + '</script>');
    document.body.appendChild(frame);
  });
})();

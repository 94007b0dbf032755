// The launcher's page cannot be replaced by an inline document: "about:srcdoc"
// never becomes the top-level page, whatever route the page takes to it.
// Injected by velmora-shell-test; the route comes from VELMORA_TEST_ROUTE (one
// window test per route, tests/shell/CMakeLists.txt).
//
// Should the route succeed, this script runs again in the document that took the
// page's place and ends the run with a failure at once. Otherwise the page waits
// for a navigation that does not come (bounded), checks that it is still itself
// and still answers, and passes.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  const print = (text) => harness('print', { text });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  if (location.protocol !== 'app:') {
    print(`FAIL the page was replaced by ${location.href}`);
    harness('exit', { code: 1 });
    return;
  }

  const routes = {
    location: () => {
      location = 'about:srcdoc';
    },
    window_open_self: () => window.open('about:srcdoc', '_self'),
    link: () => {
      const a = document.createElement('a');
      a.href = 'about:srcdoc';
      document.body.appendChild(a);
      a.click();
    },
    meta_refresh: () => {
      const meta = document.createElement('meta');
      meta.httpEquiv = 'refresh';
      meta.content = '0; url=about:srcdoc';
      document.head.appendChild(meta);
    },
    form: () => {
      const form = document.createElement('form');
      form.action = 'about:srcdoc';
      document.body.appendChild(form);
      form.submit();
    },
  };

  window.addEventListener('load', async () => {
    const route = await harness('getenv', { name: 'VELMORA_TEST_ROUTE' });
    if (!routes[route]) {
      await print(`FAIL no route named ${route}`);
      await harness('exit', { code: 1 });
      return;
    }
    window.addEventListener('pagehide', () => print(`the page is being left by the route ${route}`));
    routes[route]();
    // A refused navigation gives no event; a taken one ends the run from the new document.
    await sleep(2000);
    const version = await window.__VELMORA__.invoke('app|version');
    const stayed = location.href === 'app://localhost/index.html' && version === '0.2.0';
    await print(`${stayed ? 'ok  ' : 'FAIL'} ${route}: the page stays (${location.href}, version ${version})`);
    await print(`${stayed ? 1 : 0} passed, ${stayed ? 0 : 1} failed`);
    await harness('exit', { code: stayed ? 0 : 1 });
  });
})();

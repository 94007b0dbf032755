// The embedded page files reach the page with their Content-Type: in the
// response headers that fetch() sees and in the type of the body as a blob.
(() => {
  'use strict';
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  window.addEventListener('load', async () => {
    const attribute = (selector, name) => new URL(document.querySelector(selector).getAttribute(name), location.href).href;
    const cases = [
      ['the root', '/', 'text/html'],
      ['the start page', '/index.html', 'text/html'],
      ['a path that names no file', '/settings', 'text/html'],
      ['the module script', attribute('script[type="module"]', 'src'), 'text/javascript'],
      ['the stylesheet', attribute('link[rel="stylesheet"]', 'href'), 'text/css'],
      ['the page icon', attribute('link[rel="icon"]', 'href'), 'image/svg+xml'],
    ];
    let passed = 0;
    let failed = 0;
    for (const [what, url, type] of cases) {
      let outcome;
      try {
        const response = await fetch(url);
        const header = response.headers.get('content-type');
        const blob = await response.blob();
        const length = Number(response.headers.get('content-length'));
        outcome = header && header.split(';')[0] === type && blob.type.split(';')[0] === type && length === blob.size
          ? null
          : `content-type ${header}, blob type "${blob.type}", content-length ${length} for ${blob.size} bytes`;
      } catch (e) {
        outcome = String(e);
      }
      if (outcome === null) passed++;
      else failed++;
      await harness('print', { text: `${outcome === null ? 'ok  ' : 'FAIL'} ${what} (${url}) as ${type}${outcome ? ': ' + outcome : ''}` });
    }
    await harness('print', { text: `${passed} passed, ${failed} failed` });
    await harness('exit', { code: failed === 0 ? 0 : 1 });
  });
})();

// Benchmark script, injected at document start into the launcher (through
// velmora-shell-test) and into the minimal WebKitGTK program alike.
(() => {
  if (window.top !== window) return;
  const harness = (op, extra = {}) => window.webkit.messageHandlers.velmoraTest.postMessage({ op, ...extra });
  harness('print', { text: 'first_script_ms ' + Date.now() });
  const COUNT = 10000;
  window.addEventListener('load', async () => {
    const seen = [];
    let done;
    const finished = new Promise((r) => (done = r));
    await window.__VELMORA__.listen('download://progress', (e) => {
      seen.push(e.payload.n);
      if (seen.length === COUNT) done();
    });
    await new Promise((r) => setTimeout(r, 1500));
    await harness('print', { text: 'idle' });
    await new Promise((r) => setTimeout(r, 1500));  // the memory is measured now
    const start = performance.now();
    await harness('emit_burst', { event: 'download://progress', count: COUNT });
    await Promise.race([finished, new Promise((r) => setTimeout(r, 60000))]);
    const ms = performance.now() - start;
    let reordered = 0;
    for (let i = 0; i < seen.length; i++) if (seen[i] !== i) reordered++;
    await harness('print', { text: `burst_ms ${ms.toFixed(1)} received ${seen.length} reordered ${reordered}` });
    await harness('exit', { code: 0 });
  });
})();

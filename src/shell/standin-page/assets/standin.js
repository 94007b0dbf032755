// Stand-in launcher page: exercises the shell's bridge until the real page is built.
const bridge = window.__VELMORA__;
const app = document.getElementById('app');
app.innerHTML = `
  <div class="top-bar" data-drag-region>
    <span class="title">Velmora Game Launcher</span>
    <div class="window-controls">
      <button class="win-btn" id="min" title="Minimize">&#x2013;</button>
      <button class="win-btn" id="max" title="Maximize">&#x25A1;</button>
      <button class="win-btn win-btn-close" id="close" title="Close">&#x2715;</button>
    </div>
  </div>
  <main>
    <section>
      <h2>Bridge</h2>
      <div class="actions">
        <button id="disk">Disk space of the install folder</button>
        <button id="pick">Choose a folder</button>
        <button id="logdir">Log folder</button>
        <button id="link">Open velmora.example</button>
        <button id="config">Load configuration</button>
      </div>
      <p>Install folder: <span id="install-dir"></span></p>
      <p>Progress: <span id="progress">-</span></p>
    </section>
    <section>
      <h2>Log</h2>
      <pre id="log"></pre>
    </section>
  </main>
  <footer id="version"></footer>`;

const logBox = document.getElementById('log');
function log(...parts) {
  logBox.textContent += parts.map((p) => (typeof p === 'string' ? p : JSON.stringify(p))).join(' ') + '\n';
}

async function call(cmd, args) {
  try {
    const result = await bridge.invoke(cmd, args);
    log(cmd, '→', result);
    return result;
  } catch (error) {
    log(cmd, '✗', error);
    return undefined;
  }
}

document.getElementById('install-dir').textContent = bridge.defaultInstallDir;
document.getElementById('min').onclick = () => call('window_minimize');
document.getElementById('max').onclick = () => call('window_maximize');
document.getElementById('close').onclick = () => call('window_close');
document.getElementById('disk').onclick = () => call('get_disk_info', { path: bridge.defaultInstallDir });
document.getElementById('pick').onclick = () => call('choose_install_path');
document.getElementById('logdir').onclick = () => call('get_log_dir');
document.getElementById('link').onclick = () => call('open_url', { url: 'https://velmora.example/' });
document.getElementById('config').onclick = () => call('load_config');

bridge.app.getVersion().then(
  (v) => { document.getElementById('version').textContent = 'v' + v; },
  (e) => log('version ✗', e));

// Progress events come by the thousand: only the latest is shown.
const progress = document.getElementById('progress');
for (const event of ['download://progress', 'download://complete', 'download://error', 'install://progress',
  'install://complete']) {
  await bridge.listen(event, event.endsWith('progress')
    ? (e) => { progress.textContent = `${e.event} ${JSON.stringify(e.payload)}`; }
    : (e) => log(e.event, e.payload));
}
log('ready');

// Injected by the shell at the start of every page of the window, before any of
// the page's own scripts. It gives the page one global, window.__VELMORA__:
//
//   invoke(cmd, args)        -> Promise: resolves with the command's JSON result,
//                               rejects with its error text (a string).
//                               Own commands by name ("get_disk_info"); shell
//                               operations as "area|operation" ("app|version").
//   listen(event, handler)   -> Promise<unlisten function>; handler({event, id, payload})
//   app.getVersion(), app.getName(), app.getIdentifier() -> Promise<string>
//   defaultInstallDir        the platform's default install folder (absolute path)
//   dragRegionAttribute      "data-drag-region": a primary-button press on an element
//                            carrying it (not on a button, link or field inside it,
//                            nor under an element marked data-no-drag) moves the
//                            window; a double press toggles maximise.
//
// It also hands clicks on outside links (target "_blank", or with Ctrl or Shift)
// to the system's default handler instead of following them inside the window.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.velmora || window.__VELMORA__) return;
  const channel = handlers.velmora;
  const windowChannel = handlers.velmoraWindow;
  // The shell's message channel is open to every frame of the page, also to a
  // frame of another origin. This script runs in the top frame only, and the
  // shell takes a call for one from the page itself only when it carries this
  // token, which no other frame can read.
  const CALL_TOKEN = __VELMORA_CALL_TOKEN__;

  function invoke(cmd, args) {
    let message;
    try {
      message = {
        cmd: String(cmd),
        args: args === undefined ? {} : JSON.parse(JSON.stringify(args)),
        token: CALL_TOKEN,
      };
    } catch (e) {
      return Promise.reject('invalid arguments: ' + e);
    }
    return channel.postMessage(message).then(
      (text) => {
        const reply = typeof text === 'string' ? JSON.parse(text) : null;
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === 'string' ? reply.error : 'the shell gave no answer';
      },
      (error) => {
        throw String(error && error.message ? error.message : error);
      });
  }

  // event name -> Map(handler id -> handler)
  const listeners = new Map();
  let nextHandlerId = 1;

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (!set || !set.delete(id)) return;
    if (set.size === 0) listeners.delete(event);
    invoke('event|unlisten', { event, eventId: id }).catch((e) => console.error(e));
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    const id = nextHandlerId++;
    // Registered here first, so an event that the shell sends right after it has
    // accepted the subscription finds its handler.
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Map()));
    set.set(id, handler);
    return invoke('event|listen', { event, handler: id }).then(
      () => () => unlisten(event, id),
      (error) => {
        set.delete(id);
        throw error;
      });
  }

  // Called by the shell with a batch of events, in the order they were emitted.
  function deliver(batch) {
    for (const [event, payload] of batch) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const [id, handler] of Array.from(set)) {
        try {
          handler({ event, id, payload });
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
  const NOT_DRAGGING = 'button, a, input, select, textarea, label, [contenteditable], [data-no-drag]';

  // Where the engine knows the CSS app-region property, a part marked no-drag
  // inside the region keeps its presses.
  function markedNoDrag(element, region) {
    for (let node = element; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const value = style.getPropertyValue('-webkit-app-region') || style.getPropertyValue('app-region');
      if (value === 'no-drag') return true;
      if (node === region) return false;
    }
    return false;
  }

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !windowChannel || !(e.target instanceof Element)) return;
    const region = e.target.closest('[' + DRAG_REGION_ATTRIBUTE + ']');
    if (!region) return;
    const inner = e.target.closest(NOT_DRAGGING);
    if (inner && region.contains(inner)) return;
    if (markedNoDrag(e.target, region)) return;
    e.preventDefault();  // no text selection while the window moves
    windowChannel.postMessage(e.detail >= 2 ? 'toggle-maximize' : 'start-drag');
  }, true);

  const OUTSIDE_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  const HANDLE_LINK_CLICKS = __VELMORA_LINK_CLICKS__;
  window.addEventListener('click', (e) => {
    if (!HANDLE_LINK_CLICKS || e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!anchor) return;
    // An SVG link keeps its address in href.baseVal.
    const href = anchor.href && anchor.href.baseVal !== undefined ? anchor.href.baseVal : anchor.href;
    if (!(anchor.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch (_) {
      return;
    }
    if (!OUTSIDE_PROTOCOLS.includes(url.protocol)) return;
    e.preventDefault();
    invoke('opener|open_url', { url: url.href }).catch((error) => console.error(error));
  });

  Object.defineProperty(window, '__VELMORA_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({
      invoke,
      listen,
      app: Object.freeze({
        getVersion: () => invoke('app|version', {}),
        getName: () => invoke('app|name', {}),
        getIdentifier: () => invoke('app|identifier', {}),
      }),
      defaultInstallDir: __VELMORA_DEFAULT_INSTALL_DIR__,
      dragRegionAttribute: DRAG_REGION_ATTRIBUTE,
    }),
  });
})();

#pragma once
// The script injected into the page at document start. It defines `window.__bridge` (invoke and listen)
// and the hidden `window.__tessaryIpc`, through which the window layer settles calls and delivers events.
// Messages go out as JSON text through the WebKit message handler "tessary":
//   {"page": <token of this page load>, "id": <call id>, "cmd": <command name>, "args": <argument object>}
// and come back as evaluated calls: __tessaryIpc.settle(page, id, ok, value) and
// __tessaryIpc.event(page, handler, e). The page token keeps a late answer meant for a page that has
// since been reloaded away from the calls and handlers of the new page, whose numbers start again at 1.

namespace tessary::framework {

inline constexpr const char* kBridgeHandlerName = "tessary";

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__bridge) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessary;
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextHandler = 1;
  const page = Math.random().toString(36).slice(2) + '-' + Date.now().toString(36);

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      let text;
      try {
        text = JSON.stringify({ page, id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e));
        return;
      }
      if (!channel) {
        reject('the window bridge is not available');
        return;
      }
      pending.set(id, { resolve, reject });
      channel.postMessage(text);
    });
  }

  async function listen(event, handler) {
    const handlerId = nextHandler++;
    handlers.set(handlerId, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
    } catch (e) {
      handlers.delete(handlerId);
      throw e;
    }
    return () => {
      if (!handlers.delete(handlerId)) return;
      invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
    };
  }

  const ipc = Object.freeze({
    settle(from, id, ok, value) {
      if (from !== page) return;
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(value);
    },
    event(from, handlerId, e) {
      if (from !== page) return;
      const h = handlers.get(handlerId);
      if (!h) return;
      try { h(e); } catch (err) { console.error(err); }
    },
  });
  Object.defineProperty(window, '__tessaryIpc', { value: ipc, writable: false, configurable: false });
  Object.defineProperty(window, '__bridge', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false,
  });
})();
)JS";

}  // namespace tessary::framework

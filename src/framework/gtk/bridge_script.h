#pragma once
// The script injected into the page at document start. It defines `window.__bridge` (invoke and listen)
// and the hidden `window.__tessaryIpc`, through which the window layer settles calls and delivers events.
// Messages go out as JSON text through the WebKit message handler "tessary":
//   {"id": <call id>, "cmd": <command name>, "args": <argument object>}
// and come back as evaluated calls: __tessaryIpc.settle(id, ok, value) and __tessaryIpc.event(handler, e).

namespace tessary::framework {

inline constexpr const char* kBridgeHandlerName = "tessary";

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__bridge) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessary;
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextHandler = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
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
    settle(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(value);
    },
    event(handlerId, e) {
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

#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

#include "shell/external_urls.h"

namespace zoravin::shell {

namespace {

std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

constexpr std::string_view BRIDGE = R"JS((() => {
  // Only the top document talks to the launcher; frames never get the bridge.
  if (window.__ZORAVIN__ || window !== window.top) return;
  // Every message carries this window's secret, which no frame has: WebKitGTK shows its message
  // handler to frames too. What the page's later scripts could replace is taken now.
  const secret = __SECRET__;
  const { parse, stringify } = JSON;
  // WebKitGTK's message handler answers each message itself; WebView2's channel carries the
  // answers back as messages "<call id> <answer>".
  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zoravin;
  const webview = !webkit && window.chrome && window.chrome.webview;
  const postToCore = webkit ? webkit.postMessage.bind(webkit) : webview ? webview.postMessage.bind(webview) : null;
  const pending = new Map();
  let nextCall = 1;
  if (webview) {
    webview.addEventListener('message', (event) => {
      const text = typeof event.data === 'string' ? event.data : '';
      const cut = text.indexOf(' ');
      const id = Number(text.slice(0, cut));
      const settle = pending.get(id);
      if (cut < 0 || !settle) return;
      pending.delete(id);
      settle(text.slice(cut + 1));
    });
  }
  const post = (text) => {
    if (webkit) return postToCore(text);
    return new Promise((resolve) => {
      const id = nextCall++;
      pending.set(id, resolve);
      postToCore(id + ' ' + text);
    });
  };
  const send = async (message) => {
    if (!postToCore) throw 'the launcher bridge is unavailable';
    const answer = parse(await post(secret + ' ' + stringify(message)));
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const quiet = (promise) => { promise.catch(() => {}); return promise; };
  const listeners = new Map();
  let nextId = 1;
  const windowOp = (op, extra) => send(Object.assign({ kind: 'window', op }, extra));
  const currentWindow = Object.freeze({
    label: __LABEL__,
    minimize: () => windowOp('minimize'),
    close: () => windowOp('close'),
    startDragging: () => windowOp('start_dragging'),
    setSize: (width, height, logical) => windowOp('set_size', { width: Number(width), height: Number(height), logical: logical !== false }),
    setPosition: (x, y, logical) => windowOp('set_position', { x: Number(x), y: Number(y), logical: logical !== false }),
    setIgnoreCursorEvents: (ignore) => windowOp('set_ignore_cursor_events', { ignore: Boolean(ignore) }),
  });
  const bridge = {
    version: __VERSION__,
    window: currentWindow,
    invoke: (name, args) => send({ kind: 'invoke', name: String(name),
      args: typeof args === 'string' ? args : JSON.stringify(args === undefined || args === null ? {} : args) }),
    listen: (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      return id;
    },
    unlisten: (id) => { listeners.delete(id); },
    emit: (event, payload) => quiet(send({ kind: 'emit', event: String(event),
      payload: JSON.stringify(payload === undefined ? null : payload) })),
    openUrl: (url) => send({ kind: 'open', url: String(url) }),
  };
  Object.defineProperty(bridge, '_dispatch', {
    value: (event, payload) => {
      for (const entry of [...listeners.values()]) {
        if (entry.event !== event) continue;
        try { entry.handler(payload); } catch (err) { console.error(err); }
      }
    },
  });
  Object.freeze(bridge);
  Object.defineProperty(window, '__ZORAVIN__', { value: bridge, enumerable: false, configurable: false, writable: false });
})();
)JS";

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view version, std::string_view secret) {
    std::string script(BRIDGE);
    script = replace_all(std::move(script), "__SECRET__", js_string(secret));
    script = replace_all(std::move(script), "__LABEL__", js_string(window_label));
    return replace_all(std::move(script), "__VERSION__", js_string(version));
}

std::string link_click_script() { return std::string(LINK_CLICK_SCRIPT); }

std::string dispatch_event_script(std::string_view event, const std::string& payload_json) {
    return "window.__ZORAVIN__ && window.__ZORAVIN__._dispatch(" + js_string(event) + ", " + payload_json + ");";
}

}  // namespace zoravin::shell

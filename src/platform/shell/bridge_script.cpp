/*
 * Holds the JavaScript that gives a page its link to the shell, and fills in the values that
 * differ per window. In the page, `invoke` posts a command to the ipc scheme and `answer` turns
 * the response into a value or a throw; `listen`, `emit`, dragging, links and notifications all go
 * through `invoke`. Traffic the other way enters through the three functions of
 * `__QUORVANE_INTERNAL__`, which feed the maps of delivered answers, listeners and channels.
 * `bridge_script` copies the template and replaces its three markers.
 */
#include "platform/shell/bridge_script.h"

#include "json/write.h"

namespace quorvane_lib::platform::shell {

namespace {

// The bridge: invoke over the command scheme, events, streaming channels and
// the title-bar drag region. The invoke key lives only in this closure, so a
// frame without the bridge cannot call commands.
constexpr std::string_view kBridge = R"JS(
(() => {
  if (window.top !== window || window.__QUORVANE__) return;
  const KEY = __QV_KEY__, LABEL = __QV_LABEL__, TEST_HOOKS = __QV_TEST_HOOKS__;
  const listeners = new Map();
  const channels = new Map();
  let nextId = 1;

  // Raw bodies above this size travel in pieces, so that neither side ever
  // holds more than one whole copy of a body of hundreds of MB. The reading
  // of one piece overlaps the sending of the one before; each of the engine's
  // processes holds a few pieces' worth of copies meanwhile, so a piece of
  // 512 KiB keeps that small beside a file of a few MB, and sends a file of
  // hundreds of MB no slower than 1 MiB.
  const PIECE = 512 * 1024;

  // Large JSON answers reach the page in one piece through answer() below,
  // before their request is answered with the token they are kept under.
  const delivered = new Map();

  async function answer(res) {
    const type = res.headers.get("Content-Type") || "";
    if (type.startsWith("application/vnd.quorvane.delivered-answer")) {
      const token = await res.text();
      const text = delivered.get(token);
      delivered.delete(token);
      if (typeof text !== "string") throw "the answer did not reach the page";
      return JSON.parse(text);
    }
    if (type.startsWith("application/octet-stream")) {
      const bytes = new Uint8Array(await res.arrayBuffer());
      if (res.ok) return bytes;
      throw bytes;
    }
    const text = await res.text();
    const value = text === "" ? null : JSON.parse(text);
    if (res.ok) return value;
    throw value;
  }

  // The bytes of a raw body from `offset` to `end`: a Blob (a dropped File)
  // is read a piece at a time, never whole.
  function bodyPiece(body, offset, end) {
    if (body instanceof Blob) return body.slice(offset, end).arrayBuffer();
    return Promise.resolve(body.subarray(offset, end));
  }

  // A piece read from a Blob is ours alone: once sent, its bytes are let go
  // at once rather than when the engine next collects.
  function release(piece) {
    try {
      if (piece instanceof ArrayBuffer && typeof piece.transfer === "function") piece.transfer(0);
    } catch {
      /* kept until collected */
    }
  }

  async function invoke(cmd, args, options) {
    const url = "ipc://localhost/" + encodeURIComponent(cmd);
    const headers = { "Quorvane-Invoke-Key": KEY };
    const blob = typeof Blob !== "undefined" && args instanceof Blob;
    if (!(blob || args instanceof ArrayBuffer || ArrayBuffer.isView(args))) {
      const body = JSON.stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
      return answer(await fetch(url, { method: "POST", body, headers }));
    }
    const bytes = blob ? args
                : args instanceof ArrayBuffer ? new Uint8Array(args)
                : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    const length = blob ? bytes.size : bytes.byteLength;
    headers["Content-Type"] = "application/octet-stream";
    headers["Quorvane-Body-Length"] = String(length);
    const extra = (options && options.headers) || {};
    for (const name of Object.keys(extra)) headers[name] = String(extra[name]);
    if (length <= PIECE) {
      return answer(await fetch(url, { method: "POST", body: await bodyPiece(bytes, 0, length), headers }));
    }
    const upload = crypto.randomUUID();
    const send = (offset, body) => fetch(url, { method: "POST", body, headers: Object.assign({}, headers, {
      "Quorvane-Upload": upload,
      "Quorvane-Upload-Offset": String(offset),
    }) });
    // The next piece is read while the current one travels.
    let next = bodyPiece(bytes, 0, PIECE);
    for (let offset = 0; ; offset += PIECE) {
      const end = Math.min(length, offset + PIECE);
      let piece;
      try {
        piece = await next;
      } catch (failure) {
        // An empty piece makes the shell drop the part of the body it holds.
        if (offset > 0) await send(offset, new Uint8Array(0)).catch(() => {});
        throw failure;
      }
      if (end < length) next = bodyPiece(bytes, end, Math.min(length, end + PIECE));
      const res = await send(offset, piece);
      if (blob) release(piece);
      if (end === length || !res.ok) {
        if (end < length) next.catch(() => {});
        return answer(res);
      }
      await res.arrayBuffer();
    }
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, { channel: this, next: 0, early: new Map() });
    }
    close() { channels.delete(this.id); }
    toJSON() { return "__CHANNEL__:" + this.id; }
  }

  async function listen(event, handler) {
    const id = nextId++;
    // Events reach the page by another path than answers do, so one sent
    // just after the shell took the listener can come before its answer:
    // such events wait here, for the handler once the shell has accepted
    // it, and are dropped when it refuses.
    const early = [];
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, (message) => early.push(message));
    try {
      await invoke("plugin:event|listen", { event, target: { kind: "WebviewWindow", label: LABEL }, handler: id });
    } catch (e) {
      listeners.get(event).delete(id);
      throw e;
    }
    listeners.get(event).set(id, handler);
    for (const message of early) {
      try { handler(message); } catch (e) { console.error(e); }
    }
    return () => {
      const map = listeners.get(event);
      if (map) map.delete(id);
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  }

  const internal = Object.freeze({
    answer(token, text) {
      if (typeof token === "string" && typeof text === "string") delivered.set(token, text);
    },
    event(name, payload) {
      const map = listeners.get(name);
      if (!map) return;
      for (const [id, handler] of [...map]) {
        try { handler({ event: name, id, payload }); } catch (e) { console.error(e); }
      }
    },
    channel(id, index, payload) {
      const entry = channels.get(id);
      if (!entry) return;
      entry.early.set(index, payload);
      while (entry.early.has(entry.next)) {
        const value = entry.early.get(entry.next);
        entry.early.delete(entry.next);
        entry.next += 1;
        try { entry.channel.onmessage(value); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "__QUORVANE_INTERNAL__", { value: internal });
  Object.defineProperty(window, "__QUORVANE__", {
    value: Object.freeze({
      invoke,
      label: LABEL,
      testHooks: TEST_HOOKS,
      Channel,
      listen,
      emit: (event, payload) => invoke("plugin:event|emit", { event, payload }),
      emitTo: (target, event, payload) => invoke("plugin:event|emit_to", { target, event, payload }),
    }),
  });

  // Title-bar dragging: a primary press on an element inside a drag region.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || e.defaultPrevented) return;
    const el = e.target instanceof Element ? e.target : null;
    const region = el && el.closest("[data-quorvane-drag-region]");
    if (!region) return;
    e.preventDefault();
    invoke(e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging", {})
      .catch(() => {});
  });

  // Links for the desktop: a plain primary click on a target="_blank" link,
  // or one with Ctrl or Shift held, that the page left alone.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = e.composedPath ? e.composedPath() : [];
    const a = path.find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!a) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href, location.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });

  // Page notifications go through the shell, which refuses them; the
  // program's own notifications come from the native side.
  let permission = "default";
  invoke("plugin:notification|is_permission_granted", {})
    .then((granted) => { permission = granted === true ? "granted" : granted === false ? "denied" : "default"; })
    .catch(() => {});
  class ShellNotification {
    constructor(title, options) {
      invoke("plugin:notification|notify", { options: Object.assign({}, options, { title }) }).catch(() => {});
    }
    static get permission() { return permission; }
    static requestPermission() {
      return invoke("plugin:notification|request_permission", {})
        .then((state) => (permission = state))
        .catch(() => permission);
    }
  }
  Object.defineProperty(window, "Notification", { value: ShellNotification, writable: false, configurable: false });
})();
)JS";

// Replaces each occurrence in place. The position moves past the inserted text, so a replacement
// that contains `from` is not searched again and cannot loop. `from` must not be empty: an empty
// string matches at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

}  // namespace

// The script returns at once in a subframe or where `__QUORVANE__` already exists, so running it
// twice in one page does not register a second set of listeners. Both window properties are
// defined without write or configure rights, and their objects are frozen, so page code cannot
// swap a function in them. The markers must stay spelled the same in the template and in the calls
// below; one that is not replaced would be an undefined name, and the script would stop at its
// first constants.
std::string bridge_script(std::string_view label, std::string_view key, bool test_hooks) {
  // Rules to keep when changing the template: a body over 524288 bytes is sent strictly in order,
  // each piece after the answer to the one before. A body of 1300000 bytes goes out at offsets 0,
  // 524288 and 1048576, the last piece holding 251424 bytes; an answer that is not ok ends the
  // loop early. Channel messages carry an index and are handed over in index order: if 1 arrives
  // before 0, it waits in `early`, and the arrival of 0 releases both. A channel stays registered
  // until `close` is called.
  std::string text(kBridge);
  std::string label_js, key_js;
  // Both values are written as JSON strings with their quotes, which are also valid JavaScript
  // literals. The label main becomes "main", and a quote or backslash inside a value is escaped
  // instead of ending the literal, so the markers in the template stand without quotes.
  json::append_string(label_js, label);
  json::append_string(key_js, key);
  // `invoke` sends this value in the Quorvane-Invoke-Key header of every request, pieces of an
  // upload included. It is not among the properties put on `window`, and adding it there would
  // hand it to any script of the page.
  replace_all(text, "__QV_KEY__", key_js);
  // The label serves twice in the page: `listen` names it as the target window when it registers a
  // handler, and page code can read it as `__QUORVANE__.label`.
  replace_all(text, "__QV_LABEL__", label_js);
  // Inserted as a bare word, so the page gets a real boolean. Written as a JSON string, "false"
  // would count as true in a condition. The script itself only passes the value on as `testHooks`.
  replace_all(text, "__QV_TEST_HOOKS__", test_hooks ? "true" : "false");
  return text;
}

}  // namespace quorvane_lib::platform::shell

/*
 * Hosts the program's pages in GTK windows with WebKit views and carries traffic between pages and
 * program. create_web_app comes first: it sets up the one Shell behind g_shell, the two URI
 * schemes and the ops table; run_web_app then runs the setup and the loop until quit_loop has
 * stored an exit code. A page's command passes serve_command, a worker that reads the body, and
 * dispatch on the main loop, and its answer returns through a Responder. Events and channel
 * messages go out as evaluated script. Widgets belong to the main thread; page counters and
 * uploads have mutexes.
 */
#include "platform/shell/web_shell.h"

#include <cmath>
#include <algorithm>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "core/ids.h"
#include "json/write.h"
#include "platform/dialogs/pickers.h"
#include "platform/opener/opener.h"
#include "platform/shell/assets.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/manifest.h"
#include "platform/shell/path_commands.h"
#include "platform/shell/permissions.h"
#include "platform/shell/window_scripts.h"

namespace quorvane_lib::platform::shell {

namespace {

// One native window with its view. on_destroy sets `destroyed` while the entry still sits in the
// map, and from then on the lookups pass over it and the widget pointers must not be used. The GTK
// handlers keep a raw pointer to this object, so its address must not change; the map therefore
// holds it by unique_ptr.
struct Window {
  std::string label;
  GtkWidget* gtk = nullptr;
  WebKitWebView* view = nullptr;
  bool destroyed = false;
};

// Belongs to the main thread except for the members under channel_mutex. The App is held weakly:
// the caller's handle decides how long it lives, and a failed lock means that it is gone.
struct Shell {
  WebShellConfig config;
  std::weak_ptr<App> app;
  WebKitWebContext* context = nullptr;
  std::string invoke_key;
  std::map<std::string, std::unique_ptr<Window>> windows;
  // Run when a page of the window has finished loading; main thread only.
  std::map<std::string, std::function<void()>> load_hooks;
  // Set once, by quit_loop. A value here means that the end has begun, even if the loop has not
  // started yet.
  std::optional<int> exit_code;
  // Tells quit_loop whether there is a gtk_main to leave. Before that, exit_code alone makes
  // run_web_app skip the loop.
  bool loop_running = false;
  std::mutex channel_mutex;
  // The next index for send_channel_message, by window label and channel. Unlike
  // page_channel_next, these counters carry on across a page change.
  std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> channel_next;
  // Under channel_mutex: the page each live window shows, counted up at
  // every load it starts or commits and when its web process ends, and the
  // next message index of each channel of a page.
  std::map<std::string, std::uint64_t> pages;
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::uint64_t> page_channel_next;
};

// A raw body arriving in pieces: one buffer of the announced size.
struct Upload {
  std::string bytes;
  std::size_t filled = 0;
  bool busy = false;  // a piece is being read into it
};

std::mutex g_uploads_mutex;
// Keyed by window label and the id the page sent, so equal ids in two windows do not meet. The
// upload is shared because a worker reads into it outside the lock, and drop_uploads_of may erase
// the entry meanwhile.
std::map<std::pair<std::string, std::string>, std::shared_ptr<Upload>> g_uploads;

// Lets go of the half-filled buffers of a window that is being destroyed. A later piece that still
// arrives, with an offset above 0, finds no upload to join and is rejected.
void drop_uploads_of(const std::string& label) {
  std::lock_guard lock(g_uploads_mutex);
  for (auto it = g_uploads.begin(); it != g_uploads.end();)
    it = it->first.first == label ? g_uploads.erase(it) : std::next(it);
}

// The C callbacks of GTK and WebKit reach the shell's state through this pointer. create_web_app
// sets it, and it stays set after the loop has ended.
Shell* g_shell = nullptr;

#ifdef QUORVANE_TEST_HOOKS
constexpr bool kTestHooks = true;
#else
constexpr bool kTestHooks = false;
#endif

#if defined(QUORVANE_TEST_HOOKS) || !defined(NDEBUG)
constexpr bool kDeveloperTools = true;
#else
constexpr bool kDeveloperTools = false;
#endif

// Runs `fn` on the main loop and waits for its value; on the main thread
// itself it runs at once.
template <class T>
T on_main_and_wait(std::function<T()> fn) {
  // Without this test the main thread would wait for a closure that only the main thread can run.
  // From another thread the call blocks until the loop gets to it, so the main thread must not be
  // waiting for that thread in turn. The closure may capture by reference because this frame stays
  // until the value is set.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::promise<T> done;
  auto result = done.get_future();
  invoke_on_main_loop([&] { done.set_value(fn()); });
  return result.get();
}

Window* window_of_view(WebKitWebView* view) {
  if (!g_shell) return nullptr;
  for (auto& [label, w] : g_shell->windows)
    if (w->view == view && !w->destroyed) return w.get();
  return nullptr;
}

// For the main thread only, as `windows` has no lock. A destroyed window counts as missing even
// while its entry still waits to be erased.
Window* window_by_label(std::string_view label) {
  if (!g_shell) return nullptr;
  auto it = g_shell->windows.find(std::string(label));
  return it == g_shell->windows.end() || it->second->destroyed ? nullptr : it->second.get();
}

// The page of `label` that is shown now, if the window lives.
std::optional<std::uint64_t> current_page(const std::string& label) {
  // Reads `pages` and not `windows`, so it can be called from a worker too.
  std::lock_guard lock(g_shell->channel_mutex);
  auto it = g_shell->pages.find(label);
  if (it == g_shell->pages.end()) return std::nullopt;
  return it->second;
}

// The window's page is gone: its channels fail from now on.
void next_page(const std::string& label, bool window_gone) {
  // Raising the number is what makes send_channel refuse the channels of the old page. With "main"
  // at page 2, a reload makes it 3, and a ChannelRef that still says 2 gets the error text. A load
  // counts up both when it starts and when it commits; that does no harm, since numbers are only
  // compared for equality. For a destroyed window the label leaves the map, so senders learn that
  // the window itself is gone.
  std::lock_guard lock(g_shell->channel_mutex);
  auto& counters = g_shell->page_channel_next;
  for (auto it = counters.begin(); it != counters.end();)
    it = std::get<0>(it->first) == label ? counters.erase(it) : std::next(it);
  if (window_gone)
    g_shell->pages.erase(label);
  else
    ++g_shell->pages[label];
}

// Passes an event to the program and returns its verdict. True from the callback holds back the
// default action, such as closing the window or ending the loop. Without a callback, or once the
// App is gone, the result is false and the default goes ahead.
bool raise_run_event(const RunEvent& event) {
  if (!g_shell || !g_shell->config.on_run_event) return false;
  auto app = g_shell->app.lock();
  if (!app) return false;
  return g_shell->config.on_run_event(app, event);
}

void quit_loop(int code) {
  if (!g_shell) return;
  // Only the first call has an effect. The code is stored before the Exit event and the destroys
  // below, so a nested call from a callback returns here, and the check that on_destroy defers
  // sees that the end has begun and asks for no second exit.
  if (g_shell->exit_code) return;
  g_shell->exit_code = code;
  RunEvent exit{RunEventKind::Exit, {}, code, 0, 0};
  raise_run_event(exit);
  // on_destroy marks an entry and defers its erasure, which is what allows windows to be destroyed
  // while the map is being walked.
  for (auto& [label, w] : g_shell->windows)
    if (!w->destroyed && w->gtk) gtk_widget_destroy(w->gtk);
  if (g_shell->loop_running) gtk_main_quit();
}

// --- events toward the pages --------------------------------------------

void evaluate_in(Window& w, const std::string& script) {
  // No completion callback is given, so what the script returns or throws goes unnoticed.
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void emit_on_main(const std::optional<std::string>& target, const std::string& event, const std::string& payload) {
  // The guard makes the script do nothing in a page without the bridge. The event name is written
  // as a JSON string, while the payload is pasted in as it stands and so must already be valid
  // JSON. Event "a" with an empty payload ends in event("a",null).
  std::string script = "window.__QUORVANE_INTERNAL__&&window.__QUORVANE_INTERNAL__.event(";
  json::append_string(script, event);
  script += ",";
  script += payload.empty() ? "null" : payload;
  script += ")";
  for (auto& [label, w] : g_shell->windows) {
    if (w->destroyed) continue;
    if (target && *target != label) continue;
    evaluate_in(*w, script);
  }
}

// --- the asset scheme -----------------------------------------------------

SoupMessageHeaders* new_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

// Finishes a scheme request with `body`. The string moves to the heap and is wrapped, not copied,
// so a large answer exists once; the GBytes deletes it when its last reference goes. `headers` may
// be null; otherwise the response takes them over and the caller must not release them. The
// references dropped at the end are our own, and WebKit holds its own for as long as it reads.
void finish_bytes(WebKitURISchemeRequest* request, int status, std::string body, const char* mime,
                  SoupMessageHeaders* headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // The response takes the headers over; they must carry the type too.
  if (headers) {
    soup_message_headers_replace(headers, "Content-Type", mime);
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string fresh_nonce() {
  std::string id = new_id();
  std::string out;
  for (char c : id)
    if (c != '-') out += c;
  return out;
}

constexpr std::string_view kStyleNoncePlaceholder = "__QUORVANE_STYLE_NONCE__";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // `host` holds the whole URI, not just its host part. Comparing with the origin plus a slash, or
  // with the bare origin, keeps out a longer host name that merely begins with the same text.
  std::string_view host = webkit_uri_scheme_request_get_uri(request);
  // Only quorvane://localhost/… is ours.
  if (host.rfind(std::string(kAppOrigin) + "/", 0) != 0 && host != kAppOrigin) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // An empty path counts as "/". When no asset matches, /404.html is served with status 404; if
  // that page cannot be loaded either, the request ends in an error instead of a response.
  auto key = resolve_asset_key(path && *path ? path : "/");
  int status = 200;
  if (!key) {
    status = 404;
    key = std::string("/404.html");
  }
  auto info = find_asset(*key);
  auto bytes = load_asset(*key);
  if (!info || !bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SoupMessageHeaders* headers = new_headers();
  if (info->mime == "text/html") {
    // A copy of the global list, so the page's own hashes are added for this response alone.
    std::vector<std::string_view> hashes = global_script_hashes();
    hashes.insert(hashes.end(), info->page_script_hashes.begin(), info->page_script_hashes.end());
    std::string nonce;
    // One nonce is made per response: it replaces each placeholder in the page and goes into the
    // policy header of the same response, so the two agree. A page without the placeholder passes
    // an empty nonce on.
    if (bytes->find(kStyleNoncePlaceholder) != std::string::npos) {
      nonce = fresh_nonce();
      for (std::size_t pos = 0; (pos = bytes->find(kStyleNoncePlaceholder, pos)) != std::string::npos;)
        bytes->replace(pos, kStyleNoncePlaceholder.size(), nonce);
    }
    std::string policy = manifest::page_security_policy(manifest::app_manifest().security_policy, hashes, nonce);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  std::string mime(info->mime);
  finish_bytes(request, status, std::move(*bytes), mime.c_str(), headers);
}

// --- the command scheme ---------------------------------------------------

void add_cors(SoupMessageHeaders* headers) {
  // The page's origin differs from the command scheme's, so without this header WebKit would keep
  // the answer from the page's script.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
}

// The status and the content type carry the kind of answer: Resolve is 200 with JSON, Reject is
// 400 with JSON, and Raw is 200 with plain bytes. Each of them needs the CORS header, a rejection
// included, or the page could not read the reason.
void finish_on_scheme(WebKitURISchemeRequest* request, Responder::Kind kind, std::string body) {
  SoupMessageHeaders* headers = new_headers();
  add_cors(headers);
  switch (kind) {
    case Responder::Kind::Resolve:
      finish_bytes(request, 200, std::move(body), "application/json", headers);
      break;
    case Responder::Kind::Reject:
      finish_bytes(request, 400, std::move(body), "application/json", headers);
      break;
    case Responder::Kind::Raw:
      finish_bytes(request, 200, std::move(body), "application/octet-stream", headers);
      break;
  }
}

// WebKit reads a scheme's answer in pieces of 8 KiB, each its own trip to
// the web process: a 2 MB answer spent tenths of a second on the way. A JSON
// answer from this size on goes in one piece instead, as an argument of a
// call of the bridge in the requesting page; once the page holds it, the
// scheme answers with only the token it is kept under. When the page
// cannot take it, the scheme carries the answer as usual.
constexpr std::size_t kDeliveredAnswerBytes = 64 * 1024;
// Marks a 200 answer whose body is the token and not the JSON itself.
constexpr const char* kDeliveredAnswerType = "application/vnd.quorvane.delivered-answer";

// 128 random bits in hex: only the bridge that made the request learns it.
std::string answer_token() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard lock(mutex);
  std::string out;
  // Four 32-bit values of eight digits each give 32 characters. The zero padding keeps the length
  // fixed: 0x1f is written as 0000001f. The ninth byte of `part` is for the closing zero. The lock
  // is there because the threads would share one random_device.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    out += part;
  }
  return out;
}

// Travels as user data through the asynchronous call into the page; its completion callback takes
// ownership and frees it.
struct DeliveredAnswer {
  WebKitURISchemeRequest* request;  // a reference of its own
  std::string token;
  std::shared_ptr<std::string> body;
};

// Answers through the page when the request's window still shows our page;
// false leaves the request to the caller.
bool deliver_through_page(WebKitURISchemeRequest* request, const std::string& label, std::string& body) {
  Window* window = window_by_label(label);
  if (!window || window->destroyed || !window->view) return false;
  const char* uri = webkit_web_view_get_uri(window->view);
  if (!uri || !is_app_uri(uri)) return false;
  // From here on the function must return true, because the body has been moved away and the
  // callback below finishes the request. The checks above return false with `body` untouched, and
  // finish_answer relies on that when it goes on to send the same string through the scheme.
  auto* delivery = new DeliveredAnswer{request, answer_token(), std::make_shared<std::string>(std::move(body))};
  g_object_ref(request);
  // The page reads the text straight from our buffer, which the variant
  // keeps alive; the fallback keeps it too.
  auto* keep = new std::shared_ptr<std::string>(delivery->body);
  // The size counts the closing zero byte, which the data of a string variant must include. FALSE
  // makes GLib check the text instead of taking it as well formed. The shared_ptr in `keep` is
  // released when the variant is freed, which may be later than the completion callback.
  GVariant* text = g_variant_new_from_data(G_VARIANT_TYPE_STRING, delivery->body->c_str(), delivery->body->size() + 1,
                                           FALSE, [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); },
                                           keep);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "token", "s", delivery->token.c_str());
  g_variant_dict_insert_value(&args, "text", text);
  // The entries of `args` appear in this function as variables of the same names. If the bridge is
  // missing or answer throws, the call ends in an error instead of true, and the callback below
  // sends the body through the scheme.
  static constexpr std::string_view kCall = "window.__QUORVANE_INTERNAL__.answer(token, text); return true;";
  webkit_web_view_call_async_javascript_function(
      window->view, kCall.data(), gssize(kCall.size()), g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<DeliveredAnswer> delivery(static_cast<DeliveredAnswer*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (taken) {
          SoupMessageHeaders* headers = new_headers();
          add_cors(headers);
          finish_bytes(delivery->request, 200, delivery->token, kDeliveredAnswerType, headers);
        } else {
          // A copy: the variant may still point into the body.
          finish_on_scheme(delivery->request, Responder::Kind::Resolve, *delivery->body);
        }
        g_object_unref(delivery->request);
      },
      delivery);
  return true;
}

// Only resolved JSON of 64 * 1024 = 65536 bytes or more tries the way through the page; an answer
// of 65535 bytes, a rejection or raw bytes go straight to the scheme. Runs on the main loop, as
// both ways call WebKit.
void finish_answer(WebKitURISchemeRequest* request, const std::string& label, Responder::Kind kind, std::string body) {
  if (kind == Responder::Kind::Resolve && body.size() >= kDeliveredAnswerBytes &&
      deliver_through_page(request, label, body))
    return;
  finish_on_scheme(request, kind, std::move(body));
}

void refuse_request(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Gives the text as a quoted and escaped JSON string, the form that resolve and reject expect even
// for a plain message.
std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

void handle_plugin_command(const AppHandle& app, Window& window, const std::string& key, const std::string& args,
                           Responder& responder);

// Runs on the main loop. Names that begin with "plugin:" are served by the shell itself and need a
// live window; a raw body counts as empty arguments for them. Other names go to the configured
// invoke, whose false means that it does not know the command.
void dispatch(const AppHandle& app, IncomingCommand command) {
  Window* window = window_by_label(command.window);
  if (command.name.rfind("plugin:", 0) == 0) {
    if (!window) return command.responder->reject(json_string("the window is gone"));
    const std::string* args = std::get_if<std::string>(&command.payload);
    static const std::string empty = "{}";
    handle_plugin_command(app, *window, command.name, args ? *args : empty, *command.responder);
    return;
  }
  // Both are copied first because `command` is moved into invoke, and the refusal below still
  // needs them.
  auto responder = command.responder;
  std::string name = command.name;
  bool known = g_shell->config.invoke && g_shell->config.invoke(app, std::move(command));
  if (!known) responder->reject(json_string("Command " + name + " not found"));
}

// Reads the request body straight into `out`, sized once when the stream
// can tell its length, so a body of hundreds of MB is never copied twice.
// Reads up to `room` bytes into `at`; answers the count, or none when the
// stream holds more than that.
std::optional<std::size_t> read_into(GInputStream* stream, char* at, std::size_t room) {
  std::size_t filled = 0;
  while (filled < room) {
    gssize n = g_input_stream_read(stream, at + filled, room - filled, nullptr, nullptr);
    // The end of the stream and a read error are not told apart: either way the count so far is
    // the answer, and the caller judges it. The probe below is reached only when the room is full,
    // and one byte more then means that the piece overruns the announced size.
    if (n <= 0) return filled;
    filled += std::size_t(n);
  }
  char probe[1];
  if (g_input_stream_read(stream, probe, 1, nullptr, nullptr) > 0) return std::nullopt;
  return filled;
}

// Reads the whole body into `out`, sized once from the announced length, so
// that a body of hundreds of MB is never copied twice; the stream's end
// still decides the length.
void read_whole_stream(GInputStream* stream, std::size_t expected, std::string& out) {
  // The length is a hint, not a promise. With 10 announced and 12 sent, the first loop fills 10
  // bytes and the second appends 2; with 7 sent, the string is cut to 7. With 0 announced the
  // first loop does nothing, and the body grows in steps of up to 64 KiB.
  reserve_large(out, expected);
  out.resize(expected);
  std::size_t filled = 0;
  while (filled < expected) {
    gssize n = g_input_stream_read(stream, out.data() + filled, expected - filled, nullptr, nullptr);
    if (n <= 0) {
      out.resize(filled);
      return;
    }
    filled += std::size_t(n);
  }
  char buffer[1 << 16];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
  }
}

// Takes a page's command on the main thread. The checks run in order: the calling view and its
// page, the preflight, the key, then the command name. A failure up to there ends the request
// directly; once the responder exists, answers go through it.
void serve_command(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* window = window_of_view(view);
  // Only our own views showing our own pages may call commands.
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!window || !page_uri || !is_app_uri(page_uri)) return refuse_request(request, "not a window of the program");

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  // The CORS preflight is answered before the key is looked at, because the browser sends it
  // without the values of the page's own headers. The header names it asks for are granted as
  // asked, and 600 lets it remember that for ten minutes.
  if (method && std::string_view(method) == "OPTIONS") {
    SoupMessageHeaders* headers = new_headers();
    add_cors(headers);
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    const char* asked = in ? soup_message_headers_get_one(in, "Access-Control-Request-Headers") : nullptr;
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", asked ? asked : "*");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    finish_bytes(request, 204, {}, "text/plain", headers);
    return;
  }
  const char* key = in ? soup_message_headers_get_one(in, "Quorvane-Invoke-Key") : nullptr;
  // The key reaches a page through the bridge script, which build_window injects into top frames
  // of our own origin, so a request made without the bridge lacks it. A null `in` ends here too,
  // and the header reads below need no test of their own.
  if (!key || g_shell->invoke_key != key) return refuse_request(request, "no invoke key");

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string name;
  if (path && *path == '/') {
    // The name travels percent-encoded in the path: "/plugin%3Aapp%7Cname" becomes
    // plugin:app|name. A malformed escape makes GLib return null, which leaves the name empty and
    // the request refused.
    char* decoded = g_uri_unescape_string(path + 1, nullptr);
    if (decoded) name = decoded;
    g_free(decoded);
  }
  if (name.empty()) return refuse_request(request, "no command name");

  const char* type = soup_message_headers_get_content_type(in, nullptr);
  bool raw = type && std::string_view(type) == "application/octet-stream";
  std::map<std::string, std::string> headers;
  // Only a raw command carries headers on, and of those only the ones beginning with x-, stored in
  // lower case. When a name comes twice, the later value wins.
  if (raw) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, in);
    const char *hname, *hvalue;
    while (soup_message_headers_iter_next(&iter, &hname, &hvalue)) {
      std::string lower(hname);
      for (char& c : lower) c = char(g_ascii_tolower(c));
      if (lower.rfind("x-", 0) == 0) headers[lower] = hvalue;
    }
  }

  // This reference is given back after the answer has been sent, so each way out from here has to
  // settle the responder; otherwise the page waits on and the request is kept. A responder may
  // settle on any thread, hence the hop to the main loop. The label is captured by value because
  // the window may be gone by then.
  g_object_ref(request);
  auto responder = std::make_shared<Responder>([request, label = window->label](Responder::Kind kind, std::string body) {
    invoke_on_main_loop([request, label, kind, body = std::move(body)]() mutable {
      finish_answer(request, label, kind, std::move(body));
      g_object_unref(request);
    });
  });
  // The stream is ours to release: the early rejection and the two reading paths in the worker
  // each drop it.
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string label = window->label;
  // The page that sent the command, before a reload can replace it.
  const std::uint64_t page = current_page(label).value_or(0);
  // The bridge tells the body's length, so it is read into one buffer of the
  // right size; the stream's end still decides, and the hint is bounded.
  std::size_t expected = 0;
  // Taken only when the whole header is a number up to 2^31, that is 2 GiB. Otherwise `expected`
  // stays 0, which for a plain body just means growing as it comes, but rejects an upload piece,
  // because no offset lies below 0.
  if (const char* length = soup_message_headers_get_one(in, "Quorvane-Body-Length")) {
    char* end = nullptr;
    unsigned long long n = g_ascii_strtoull(length, &end, 10);
    if (end && *end == '\0' && n <= (1ull << 31)) expected = std::size_t(n);
  }
  std::optional<std::string> upload;
  std::size_t offset = 0;
  // For an upload the announced length is that of the whole body, not of this piece. With 100
  // announced, a first piece of 60 bytes comes with offset 0 and the second, of 40 bytes, with
  // offset 60. The header has no effect unless the body is raw.
  if (const char* id = soup_message_headers_get_one(in, "Quorvane-Upload"); id && raw) {
    upload = id;
    const char* at = soup_message_headers_get_one(in, "Quorvane-Upload-Offset");
    char* end = nullptr;
    offset = at ? std::size_t(g_ascii_strtoull(at, &end, 10)) : 0;
    if (!at || !end || *end != '\0' || offset >= expected) {
      if (stream) g_object_unref(stream);
      return responder->reject(json_string("a piece of a raw body out of its bounds"));
    }
  }
  // The body is read off the main thread: raw bodies reach hundreds of MB.
  std::thread([stream, expected, upload, offset, page, name = std::move(name), label = std::move(label), raw,
               headers = std::move(headers), responder]() mutable {
    std::string body;
    if (upload) {
      auto key = std::make_pair(label, *upload);
      std::shared_ptr<Upload> up;
      {
        // Under the lock a piece claims the upload by setting `busy`; the reading itself happens
        // outside, so other uploads are not held up. A piece that starts anywhere but at `filled`,
        // announces another total, or comes while another one is being read drops the whole
        // upload.
        std::lock_guard lock(g_uploads_mutex);
        // The lookup may create an empty slot. For a piece that is not the first, the check below
        // sees it and erases it again.
        auto& slot = g_uploads[key];
        if (!slot && offset == 0) {
          slot = std::make_shared<Upload>();
          slot->bytes = large_buffer(expected);
        }
        up = slot;
        if (!up || up->busy || up->filled != offset || up->bytes.size() != expected) {
          g_uploads.erase(key);
          up = nullptr;
        } else {
          up->busy = true;
        }
      }
      std::optional<std::size_t> got;
      if (up && stream) got = read_into(stream, up->bytes.data() + offset, expected - offset);
      if (stream) g_object_unref(stream);
      // An empty piece counts as a failure as well, since it would bring the upload no further.
      // The buffer goes with the entry, so the page has to start again from offset 0.
      if (!up || !got || *got == 0) {
        std::lock_guard lock(g_uploads_mutex);
        g_uploads.erase(key);
        return responder->reject(json_string("a piece of a raw body out of order"));
      }
      {
        // The lock is needed again because the worker of the next piece reads `filled` and `busy`.
        // A piece that does not complete the body is answered with null and no command runs. The
        // last one erases the entry, while `up` keeps the buffer alive until its bytes are moved
        // out.
        std::lock_guard lock(g_uploads_mutex);
        up->filled += *got;
        up->busy = false;
        if (up->filled < expected) return responder->resolve("null");
        g_uploads.erase(key);
      }
      body = std::move(up->bytes);
    } else if (stream) {
      read_whole_stream(stream, expected, body);
      g_object_unref(stream);
    }
    invoke_on_main_loop([name = std::move(name), label = std::move(label), page, raw, headers = std::move(headers),
                    body = std::move(body), responder]() mutable {
      // Fetched only now, because the application may have gone while the body was being read.
      auto app = g_shell ? g_shell->app.lock() : nullptr;
      if (!app) return responder->reject(json_string("the application is gone"));
      IncomingCommand command;
      command.name = std::move(name);
      command.window = std::move(label);
      command.page = page;
      command.responder = responder;
      // Decides which form of the payload the command sees. An empty JSON body stands for no
      // arguments and becomes {}.
      if (raw)
        command.payload = RawBody{std::move(body), std::move(headers)};
      else
        command.payload = body.empty() ? std::string("{}") : std::move(body);
      dispatch(app, std::move(command));
    });
  }).detach();
}

// --- the shell's own commands ---------------------------------------------

// The cross-window events that pages may send.
constexpr std::string_view kPageEvents[] = {
    "quorvane://pages-changed", "quorvane://setting-changed", "quorvane://document-changed",
    "quorvane://open-in-main",  "quorvane://open-settings-in-main",
};

bool page_may_emit(std::string_view event) {
  for (auto e : kPageEvents)
    if (e == event) return true;
  return false;
}

// Gives the payload as JSON text, ready to be pasted into the event script; a missing one becomes
// null.
std::string payload_text(const nlohmann::json& args) {
  auto it = args.find("payload");
  return it == args.end() ? "null" : it->dump();
}

// Serves the shell's own commands on the main thread. Branches with a value to give resolve and
// return; those that only act fall through to the final resolve with null. A new branch must do
// one or the other, because an answer after the first is ignored.
void handle_plugin_command(const AppHandle& app, Window& window, const std::string& key, const std::string& args_text,
                           Responder& responder) {
  // The nesting is limited on the text itself, before a tree is built from it. With exceptions
  // turned off, malformed text gives a discarded value, which is tested next.
  if (!json_nesting_within(args_text, 127)) return responder.reject(json_string("recursion limit exceeded"));
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return responder.reject(json_string(key + ": the arguments are not an object"));
  std::optional<std::string> url;
  if (key == "plugin:opener|open_url") {
    auto it = args.find("url");
    if (it == args.end() || !it->is_string()) return responder.reject(json_string(key + ": missing url"));
    url = it->get<std::string>();
  }
  // Stands before all branches, so no command acts without it. The url is taken out earlier
  // because the check wants to see it, and that is also why the open_url branch can dereference it
  // without a test.
  if (auto allowed = permissions::check_shell_command(key, window.label, url); !allowed)
    return responder.reject(json_string(allowed.error().text));

  GtkWindow* gtk = GTK_WINDOW(window.gtk);
  auto text_arg = [&](const char* name) -> std::optional<std::string> {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto& package = manifest::app_manifest().package;

  if (key == "plugin:window|minimize") {
    gtk_window_iconify(gtk);
  } else if (key == "plugin:window|toggle_maximize" || key == "plugin:window|internal_toggle_maximize") {
    if (gtk_window_is_maximized(gtk))
      gtk_window_unmaximize(gtk);
    else
      gtk_window_maximize(gtk);
  } else if (key == "plugin:window|close") {
    // As the title-bar button: a close request, never a destroy.
    RunEvent event{RunEventKind::CloseRequested, window.label, std::nullopt, 0, 0};
    // True means that the program has dealt with the request, and the window stays. After a
    // destroy, `window` can still be used here, because its entry is erased only on a later turn
    // of the loop.
    if (!raise_run_event(event)) gtk_widget_destroy(window.gtk);
  } else if (key == "plugin:window|start_dragging") {
    // The press happened inside the page, so there is no GDK event to take the button and position
    // from. The left button is assumed and the pointer is asked where it is now.
    GdkDisplay* display = gtk_widget_get_display(window.gtk);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    gint x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk, 1, x, y, GDK_CURRENT_TIME);
  } else if (key == "plugin:window|set_focus") {
    gtk_window_present(gtk);
  } else if (key == "plugin:window|set_fullscreen") {
    auto it = args.find("value");
    if (it == args.end() || !it->is_boolean()) return responder.reject(json_string(key + ": missing value"));
    if (it->get<bool>())
      gtk_window_fullscreen(gtk);
    else
      gtk_window_unfullscreen(gtk);
  } else if (key == "plugin:window|available_monitors" || key == "plugin:window|current_monitor") {
    GdkDisplay* display = gtk_widget_get_display(window.gtk);
    auto describe = [&](GdkMonitor* m) {
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(m, &geometry);
      const char* model = gdk_monitor_get_model(m);
      return nlohmann::json{{"name", model ? model : ""},
                            {"position", {{"x", geometry.x}, {"y", geometry.y}}},
                            {"size", {{"width", geometry.width}, {"height", geometry.height}}},
                            {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
    };
    if (key == "plugin:window|current_monitor") {
      // A window that is not realized yet has no GdkWindow, and the answer is then null rather
      // than an error.
      GdkWindow* gdk = gtk_widget_get_window(window.gtk);
      GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
      return responder.resolve(m ? describe(m).dump() : "null");
    }
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) list.push_back(describe(m));
    return responder.resolve(list.dump());
  } else if (key == "plugin:window|outer_position") {
    gint x = 0, y = 0;
    gtk_window_get_position(gtk, &x, &y);
    return responder.resolve(nlohmann::json{{"x", x}, {"y", y}}.dump());
  } else if (key == "plugin:window|set_position" || key == "plugin:window|set_fullscreen_on_monitor") {
    // {x, y}: a window position, or for full screen a point on the monitor to fill.
    auto coordinate = [&](const char* name) -> std::optional<int> {
      auto it = args.find(name);
      if (it == args.end() || !it->is_number()) return std::nullopt;
      double v = it->get<double>();
      // The bounds come before the conversion, because a double that does not fit has no defined
      // int value. Within them the value is rounded to the nearest: 10.6 becomes 11. A missing,
      // non-numeric or out-of-range value is reported like a missing one.
      if (!std::isfinite(v) || v < -1e6 || v > 1e6) return std::nullopt;
      return static_cast<int>(std::lround(v));
    };
    auto x = coordinate("x");
    auto y = coordinate("y");
    if (!x || !y) return responder.reject(json_string(key + ": missing x or y"));
    if (key == "plugin:window|set_position") {
      gtk_window_move(gtk, *x, *y);
    } else {
      GdkDisplay* display = gtk_widget_get_display(window.gtk);
      GdkMonitor* target = gdk_display_get_monitor_at_point(display, *x, *y);
      // GTK wants the monitor's index here, while the lookup by point gives a pointer, so the list
      // is searched for it.
      int index = -1;
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        if (gdk_display_get_monitor(display, i) == target) index = i;
      if (index < 0) return responder.reject(json_string(key + ": no monitor there"));
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(target, &geometry);
      gtk_window_move(gtk, geometry.x, geometry.y);
      gtk_window_fullscreen_on_monitor(gtk, gtk_window_get_screen(gtk), index);
    }
  } else if (key == "plugin:window|is_fullscreen") {
    GdkWindow* gdk = gtk_widget_get_window(window.gtk);
    bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    return responder.resolve(full ? "true" : "false");
  } else if (key == "plugin:window|is_maximized") {
    return responder.resolve(gtk_window_is_maximized(gtk) ? "true" : "false");
  } else if (key == "plugin:window|is_focused") {
    return responder.resolve(gtk_window_is_active(gtk) ? "true" : "false");
  } else if (key == "plugin:window|set_title") {
    auto title = text_arg("value");
    if (!title) return responder.reject(json_string(key + ": missing value"));
    gtk_window_set_title(gtk, title->c_str());
  } else if (key == "plugin:window|title") {
    const char* title = gtk_window_get_title(gtk);
    return responder.resolve(json_string(title ? title : ""));
  } else if (key == "plugin:event|listen") {
    auto event = text_arg("event");
    if (!event) return responder.reject(json_string(key + ": missing event"));
    auto handler = args.find("handler");
    // Nothing is recorded on this side; the handler's number is echoed as the listener's id.
    // Handler 7 resolves to 7, while a missing, negative or fractional one gives 0.
    return responder.resolve(handler != args.end() && handler->is_number_unsigned() ? handler->dump() : "0");
  } else if (key == "plugin:event|unlisten") {
    // Listeners live in the page; nothing to drop here.
  } else if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event) return responder.reject(json_string(key + ": missing event"));
    if (!page_may_emit(*event)) return responder.reject(json_string("a page may not emit " + *event));
    std::optional<std::string> target;
    if (key == "plugin:event|emit_to") {
      // The target may be a label or an object that holds one: "main" and {"label":"main"} reach
      // the same window. Anything else is an error, so a malformed target is not taken for a
      // message to all windows.
      auto it = args.find("target");
      if (it != args.end() && it->is_string())
        target = it->get<std::string>();
      else if (it != args.end() && it->is_object() && it->contains("label") && (*it)["label"].is_string())
        target = (*it)["label"].get<std::string>();
      else
        return responder.reject(json_string(key + ": missing target"));
    }
    // Without a target this reaches each live window, the sender's own included.
    app->ops.emit(target, *event, payload_text(args));
  } else if (key == "plugin:app|version") {
    return responder.resolve(json_string(package.version));
  } else if (key == "plugin:app|name") {
    return responder.resolve(json_string(package.product_name));
  } else if (key == "plugin:app|identifier") {
    return responder.resolve(json_string(package.identifier));
  } else if (key == "plugin:opener|open_url") {
    if (auto opened = opener::open_uri(*url); !opened) return responder.reject(json_string(opened.error().text));
  } else if (key == "plugin:path|normalize" || key == "plugin:path|dirname" || key == "plugin:path|basename" ||
             key == "plugin:path|extname" || key == "plugin:path|is_absolute") {
    auto path = text_arg("path");
    if (!path) return responder.reject(json_string(key + ": missing path"));
    if (key == "plugin:path|is_absolute") return responder.resolve(path_is_absolute(*path) ? "true" : "false");
    std::string out = key == "plugin:path|normalize" ? path_normalize(*path)
                      : key == "plugin:path|dirname" ? path_dirname(*path)
                      : key == "plugin:path|extname" ? path_extname(*path)
                                                     : path_basename(*path, text_arg("ext").value_or(""));
    return responder.resolve(json_string(out));
  } else if (key == "plugin:path|join") {
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) return responder.reject(json_string(key + ": missing paths"));
    std::vector<std::string> parts;
    // One entry that is not a text rejects the whole call, so no part is silently left out of the
    // result.
    for (auto& p : *it) {
      if (!p.is_string()) return responder.reject(json_string(key + ": paths must be texts"));
      parts.push_back(p.get<std::string>());
    }
    return responder.resolve(json_string(path_join(parts)));
  } else if (key == "plugin:notification|is_permission_granted") {
    // Pages never raise notifications themselves.
    return responder.resolve("false");
  } else {
    return responder.reject(json_string(key + " not allowed for window `" + window.label + "`"));
  }
  responder.resolve("null");
}

// --- navigation, permissions, windows --------------------------------------

bool hand_to_opener(const char* uri) {
  // The result tells whether the scheme is one that is handed over, not whether anything was
  // opened: it is true even when the permission check refuses or the opener fails. The check is
  // made for the label "main", whichever window the address came from.
  std::string_view u = uri ? uri : "";
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (u.rfind(scheme, 0) == 0) {
      if (permissions::check_shell_command("plugin:opener|open_url", "main", u)) opener::open_uri(u);
      return true;
    }
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Requests for a new window arrive here as well, and none of them is let through: the test below
  // accepts only a navigation in place. A link that opens a new window on https goes to the
  // opener, while one to a page of our own is dropped.
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_uri(u) || u == "about:blank" || u == "about:srcdoc"))
    return FALSE;
  // The main frame never leaves our origin: outside addresses go to the
  // desktop when their scheme is one we hand over, every other one is refused.
  hand_to_opener(uri);
  // Ignoring cancels the load, and TRUE tells WebKit that the decision has been made. The FALSE
  // above leaves it to WebKit, which goes on loading.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Asked before the audio and video flags, so a screen capture is not taken for a camera or
    // microphone request.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::DisplayCapture;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::MicrophoneAndCamera;
    if (audio) return PermissionKind::Microphone;
    if (video) return PermissionKind::Camera;
    return PermissionKind::Other;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
  return PermissionKind::Other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (decide_permission(permission_kind(request), uri ? uri : "", window_of_view(view) != nullptr) ==
      PermissionDecision::Grant) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  // No decision: the web view's default refuses.
  return FALSE;
}

#ifdef QUORVANE_TEST_HOOKS
// A page's <input type="file"> goes through the scripted dialog seam when it
// is on, so that tests choose the files; else WebKit shows its own chooser.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  auto answer = dialogs::next_scripted_dialog_answer(std::string(R"({"kind":"open","title":"","multiple":)") +
                                                     (multiple ? "true" : "false") + "}");
  if (!answer) return FALSE;
  // Malformed JSON, a missing `paths` and a list without texts all leave the vector empty, which
  // cancels the chooser. For an input that takes one file, the first path is kept and the rest are
  // dropped.
  auto value = nlohmann::json::parse(*answer, nullptr, false);
  std::vector<std::string> paths;
  if (value.is_object() && value.contains("paths") && value["paths"].is_array())
    for (auto& path : value["paths"])
      if (path.is_string()) paths.push_back(path.get<std::string>());
  if (!multiple && paths.size() > 1) paths.resize(1);
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  std::vector<const char*> list;
  // The array borrows the texts from `paths`, which must outlive the call, and it has to end with
  // a null.
  for (auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return TRUE;
}
#endif

// A page that starts or commits a load replaces the one shown: the channels
// of the old one are closed.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  Window* w = window_of_view(view);
  if (!w) return;
  if (event == WEBKIT_LOAD_FINISHED) {
    // A hook stays registered and runs after each finished load of its window, until it is
    // replaced or erased.
    if (auto hook = g_shell->load_hooks.find(w->label); hook != g_shell->load_hooks.end()) {
      auto run = hook->second;  // the hook may replace itself
      run();
    }
    return;
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
  next_page(w->label, false);
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // The view outlives its web process, so the page's channels have to be closed here although no
  // new load has begun.
  if (Window* w = window_of_view(view)) next_page(w->label, false);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  RunEvent event{RunEventKind::CloseRequested, w->label, std::nullopt, 0, 0};
  // TRUE stops GTK's default handling, which would destroy the window. The page's own close
  // command asks the program with the same event.
  return raise_run_event(event) ? TRUE : FALSE;
}

void defer_on_main_loop(std::function<void()> fn) {
  // Queues even on the main thread. Default priority is used instead of the lower idle priority,
  // so the call does not wait for the loop to run out of other work.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // GTK may emit "destroy" more than once for a widget. The flag is set before anything else, so
  // lookups made from the Destroyed callback already miss this window.
  if (w->destroyed) return;
  w->destroyed = true;
  std::string label = w->label;
  drop_uploads_of(label);
  next_page(label, true);
  RunEvent event{RunEventKind::Destroyed, label, std::nullopt, 0, 0};
  raise_run_event(event);
  // The entry stays until the loop is idle: callbacks may still hold it, and
  // the caller may be walking the windows. An idle source, not an invoke,
  // which on the main thread would run at once.
  defer_on_main_loop([label] {
    if (!g_shell) return;
    auto it = g_shell->windows.find(label);
    // The flag is tested again because build_window may have put a new window under the same label
    // in the meantime, and that one must stay.
    if (it != g_shell->windows.end() && it->second->destroyed) g_shell->windows.erase(it);
    bool any = false;
    for (auto& [l, win] : g_shell->windows)
      if (!win->destroyed) any = true;
    // Asked when the last window is gone. True from the program keeps the process running without
    // windows; otherwise it ends with code 0. When quit_loop destroyed the windows itself, the
    // code is already set and nothing is asked.
    if (!any && !g_shell->exit_code) {
      RunEvent exit_requested{RunEventKind::ExitRequested, {}, std::nullopt, 0, 0};
      if (!raise_run_event(exit_requested)) quit_loop(0);
    }
  });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  // GTK sends this event for moves as well, so Resized may come with an unchanged size. Returning
  // FALSE lets GTK carry on with its own handling.
  auto* w = static_cast<Window*>(data);
  (void)widget;
  // The event's own size: the window's recorded size is updated only after
  // this handler, so reading it here would report the previous size.
  RunEvent resized{RunEventKind::Resized, w->label, std::nullopt, event->width, event->height};
  raise_run_event(resized);
  return FALSE;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) {
  // The session gets the view of the existing main window instead of a new one, or null while
  // there is none. WebKit expects such a view to be created as controlled by automation, which
  // build_window does when the configuration asks for it.
  Window* main = window_by_label("main");
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvane");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

}  // namespace

const char* run_event_name(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::CloseRequested: return "close-requested";
    case RunEventKind::Destroyed: return "destroyed";
    case RunEventKind::ExitRequested: return "exit-requested";
    case RunEventKind::Exit: return "exit";
    case RunEventKind::Resized: return "resized";
  }
  return "exit";
}

// Scans once and counts open brackets, without checking that the text is valid JSON. Brackets
// inside strings do not count, and a backslash skips the next character, so an escaped quote does
// not end the string. With a limit of 2, [[1]] passes, [[[1]]] fails at the third bracket, and
// ["[[["] has depth 1.
bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// What follows the origin must end the host part. The origin followed by /a, ?b or #c passes, and
// so does the bare origin; followed by more letters, a dot or a port it is a different origin and
// fails.
bool is_app_uri(std::string_view uri) {
  if (uri.rfind(kAppOrigin, 0) != 0) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

// The one thing granted is the microphone alone, to a window of ours that shows our page.
// Microphone and camera together get no decision, like all other kinds.
PermissionDecision decide_permission(PermissionKind kind, std::string_view page_uri, bool our_window) {
  if (kind == PermissionKind::Microphone && our_window && grants_capture(page_uri, true, false))
    return PermissionDecision::Grant;
  return PermissionDecision::NoDecision;
}

bool grants_capture(std::string_view page_uri, bool audio, bool video) {
  return audio && !video && is_app_uri(page_uri);
}

// Reads a value such as "__CHANNEL__:42" as 42. With at most 19 digits the number cannot overflow:
// the largest, 9999999999999999999, still fits in 64 unsigned bits, while 20 digits might not. A
// prefix without digits or with another character after it gives none.
std::optional<std::uint64_t> parse_channel_argument(std::string_view value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (value.rfind(prefix, 0) != 0 || value.size() == prefix.size() || value.size() > prefix.size() + 19)
    return std::nullopt;
  std::uint64_t id = 0;
  for (char c : value.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + std::uint64_t(c - '0');
  }
  return id;
}

// Can be called from any thread. The index is taken under the lock before the message is queued,
// so messages are numbered in the order of these calls: 0, 1, 2. It knows nothing of pages, unlike
// ops.send_channel: the message goes to whatever page the window shows at its turn, and a missing
// window drops it without a word.
void send_channel_message(const std::string& window, std::uint64_t channel, std::string payload_json) {
  std::uint64_t index;
  {
    std::lock_guard lock(g_shell->channel_mutex);
    index = g_shell->channel_next[{window, channel}]++;
  }
  invoke_on_main_loop([window, channel, index, payload = std::move(payload_json)] {
    Window* w = window_by_label(window);
    if (!w) return;
    std::string script = "window.__QUORVANE_INTERNAL__&&window.__QUORVANE_INTERNAL__.channel(" +
                         std::to_string(channel) + "," + std::to_string(index) + "," + payload + ")";
    evaluate_in(*w, script);
  });
}

// Runs `body` as an async function in the page, from the main thread, and gives `done` the
// returned value as JSON text. `done` gets none when the window is missing, the script fails or
// the value has no JSON form. For a missing window it runs before this call returns, otherwise
// later on the main loop, so callers must cope with both.
void call_in_page(const std::string& window, const std::string& body,
                  std::function<void(std::optional<std::string> json)> done) {
  Window* w = window_by_label(window);
  if (!w) return done(std::nullopt);
  auto* boxed = new std::function<void(std::optional<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> fn(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          if (error) g_error_free(error);
          return (*fn)(std::nullopt);
        }
        char* json = jsc_value_to_json(value, 0);
        std::optional<std::string> out;
        if (json) out = json;
        g_free(json);
        g_object_unref(value);
        (*fn)(std::move(out));
      },
      boxed);
}

namespace {

// Pages are laid out to be exported: the web view must place glyphs at the
// fonts' own advances, as the exporters and printouts do. With medium or
// full hinting it grid-fits each glyph and rounds each advance to a whole
// pixel, and the words of a line drift from where an export draws them by a
// pixel or more each; slight hinting keeps the outlines crisp vertically and
// the advances as designed. The desktop's other choices are kept.
void keep_design_advances() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gchar* style = nullptr;
  gint hinting = -1;
  g_object_get(settings, "gtk-xft-hintstyle", &style, "gtk-xft-hinting", &hinting, nullptr);
  // A hinting value of -1, which stands for the default, and an unset style both count as
  // grid-fitting. Hinting 0 or any other style leaves the settings as they are.
  bool grid = hinting != 0 &&
              (style == nullptr || g_strcmp0(style, "hintmedium") == 0 || g_strcmp0(style, "hintfull") == 0);
  if (grid) g_object_set(settings, "gtk-xft-hintstyle", "hintslight", nullptr);
  g_free(style);
}

}  // namespace

// Must be called on the main thread, with GTK initialised before, since nothing here does that. It
// opens no window: windows come from build_window, for instance during the setup that run_web_app
// calls.
AppHandle create_web_app(WebShellConfig config) {
  // The main thread owns the default context from here, not only once
  // gtk_main runs: otherwise, while the setup still runs, a call handed over
  // from another thread (g_main_context_invoke) finds the context free and
  // runs at once on that thread, its GTK and WebKit calls beside the main
  // thread's own. run_web_app lets it go when the loop has ended.
  g_main_context_acquire(g_main_context_default());
  auto app = std::make_shared<App>();
  // Without an application folder the start fails later with its error.
  if (auto folder = resolve_app_folder()) app->app_folder = std::move(folder).value();
  g_shell = new Shell();
  g_shell->config = std::move(config);
  g_shell->app = app;
  // One key for the whole process: each window's bridge script gets it, and serve_command compares
  // it with the request's header.
  g_shell->invoke_key = new_id();
  keep_design_advances();

  // One persistent data manager for every view, under the application
  // folder: local storage is shared across windows and kept across starts.
  std::string data_dir = (app->app_folder / "webview" / "data").string();
  std::string cache_dir = (app->app_folder / "webview" / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                  "base-cache-directory", cache_dir.c_str(), nullptr);
  g_shell->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The browser model: under the document viewer's, which keeps no memory
  // cache, the start page mostly reached its first paint later (up to 70 ms
  // of the page's own part on two cores). Our assets are no-store either way.
  webkit_web_context_set_cache_model(g_shell->context, WEBKIT_CACHE_MODEL_WEB_BROWSER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_shell->context);
  // As secure schemes they give pages a secure context, which media capture needs. As CORS-enabled
  // ones they let a page of one scheme send requests to the other.
  for (const char* scheme : {"quorvane", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(g_shell->context, "quorvane", serve_asset, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(g_shell->context, "ipc", serve_command, nullptr, nullptr);

  if (g_shell->config.automation) {
    webkit_web_context_set_automation_allowed(g_shell->context, TRUE);
    g_signal_connect(g_shell->context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  // The ops come in two sorts. Those that use invoke_on_main_loop directly return without waiting
  // when called from a worker, so they cannot report what happened there. Those that use
  // on_main_and_wait block the worker until the main loop has an answer.
  app->ops.run_on_main = [](std::function<void()> fn) { invoke_on_main_loop(std::move(fn)); };
  app->ops.emit = [](const std::optional<std::string>& target, const std::string& event, const std::string& payload) {
    invoke_on_main_loop([target, event, payload] { emit_on_main(target, event, payload); });
  };
  app->ops.exit = [](int code) { invoke_on_main_loop([code] { quit_loop(code); }); };
  app->ops.has_window = [](const std::string& label) {
    Window* w = window_by_label(label);
    return w && !w->destroyed;
  };
  // GTK and WebKit live on the main thread; callers may be workers (a close
  // going to the background ends the web processes from one).
  app->ops.set_window_size = [](const std::string& label, std::uint32_t width, std::uint32_t height) {
    return on_main_and_wait<bool>([&] {
      Window* w = window_by_label(label);
      if (!w || w->destroyed) return false;
      // GTK sizes are logical pixels.
      int scale = std::max(1, gtk_widget_get_scale_factor(w->gtk));
      // Physical pixels are divided by the scale and rounded down: 800 at scale 2 asks for 400.
      // The lower bound matters for tiny sizes, where 1 / 2 would give 0, which GTK does not
      // accept.
      gtk_window_resize(GTK_WINDOW(w->gtk), std::max(1, static_cast<int>(width) / scale),
                        std::max(1, static_cast<int>(height) / scale));
      return true;
    });
  };
  app->ops.with_native_view = [](const std::string& label, const std::function<void(void*)>& fn) -> Result<void> {
    return on_main_and_wait<Result<void>>([&]() -> Result<void> {
      Window* w = window_by_label(label);
      if (!w || w->destroyed) return CommandError::shell("no window labelled `" + label + "`");
      fn(w->view);
      return ok();
    });
  };
  app->ops.post_with_native_view = [](const std::string& label,
                                     std::function<void(void*)> task) -> Result<void> {
    // Asks the page table because it may be read from any thread, while `windows` may not. The
    // window can still go before the task's turn, so the closure looks it up again and drops the
    // task when it is gone.
    if (!current_page(label)) return CommandError::shell("no window labelled `" + label + "`");
    // At once on the main thread, else queued there.
    invoke_on_main_loop([label, task = std::move(task)] {
      Window* w = window_by_label(label);
      if (w) task(w->view);
    });
    return ok();
  };
  // Stored among the managed states, so other code can find it by its type without a member of its
  // own in App.
  auto scripts = std::make_shared<WindowScripts>();
  scripts->evaluate_script = [](const std::string& label, std::string script) {
    invoke_on_main_loop([label, script = std::move(script)] {
      Window* w = window_by_label(label);
      if (w && !w->destroyed && w->view) evaluate_in(*w, script);
    });
  };
  // An empty hook removes the one that is set. The change is made on the main loop, where
  // on_load_changed reads the map.
  scripts->on_page_load_finished = [](const std::string& label, std::function<void()> hook) {
    invoke_on_main_loop([label, hook = std::move(hook)] {
      if (hook) g_shell->load_hooks[label] = hook;
      else g_shell->load_hooks.erase(label);
    });
  };
  app->states.manage(std::move(scripts));
  app->ops.send_channel = [](const ChannelRef& channel, std::string payload) -> std::optional<std::string> {
    std::uint64_t index;
    {
      // Comparing the page and taking the index happen under one lock, so a page change falls
      // either before, and the send is refused, or after, and the index still belongs to the old
      // page's count. A none result means that the message was queued, not that the page has
      // received it.
      std::lock_guard lock(g_shell->channel_mutex);
      auto it = g_shell->pages.find(channel.window);
      if (it == g_shell->pages.end()) return std::string("the window is gone");
      if (it->second != channel.page) return std::string("the page that made the channel is gone");
      index = g_shell->page_channel_next[{channel.window, channel.page, channel.id}]++;
    }
    invoke_on_main_loop([channel, index, payload = std::move(payload)] {
      Window* w = window_by_label(channel.window);
      if (!w) return;
      std::string script = "window.__QUORVANE_INTERNAL__&&window.__QUORVANE_INTERNAL__.channel(" +
                           std::to_string(channel.id) + "," + std::to_string(index) + "," + payload + ")";
      evaluate_in(*w, script);
    });
    return std::nullopt;
  };
  app->ops.window_labels = [] { return on_main_and_wait<std::vector<std::string>>([] { return window_labels(); }); };
  app->ops.destroy_window = [](const std::string& label) {
    return on_main_and_wait<Result<void>>([label]() -> Result<void> {
      Window* w = window_by_label(label);
      if (!w) return CommandError::shell("no window labelled `" + label + "`");
      // A direct destroy emits no delete-event, so on_destroy runs but the program gets no
      // CloseRequested and cannot hold it back.
      gtk_widget_destroy(w->gtk);
      return ok();
    });
  };
  app->ops.visible_inner_size = [](const std::string& label) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    return on_main_and_wait<Size>([label]() -> Size {
      Window* w = window_by_label(label);
      if (!w || !gtk_widget_get_visible(w->gtk)) return std::nullopt;
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w->gtk), &width, &height);
      // The reverse of set_window_size: a logical width of 400 at scale 2 is reported as 800
      // physical pixels.
      int scale = gtk_widget_get_scale_factor(w->gtk);
      if (width <= 0 || height <= 0 || scale <= 0) return std::nullopt;
      return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(width * scale), std::uint32_t(height * scale));
    });
  };
  // The table lives inside App, so a strong handle here would be a cycle that keeps App alive for
  // good.
  app->ops.build_window = [weak = std::weak_ptr<App>(app)](const manifest::WindowConfig& config) {
    return on_main_and_wait<Result<void>>([weak, config]() -> Result<void> {
      auto app = weak.lock();
      if (!app) return CommandError::shell("the window shell is not running");
      return build_window(app, config);
    });
  };
  app->ops.present_window = [](const std::string& label) {
    return on_main_and_wait<Result<void>>([label]() -> Result<void> {
      Window* w = window_by_label(label);
      if (!w) return CommandError::shell("no window labelled `" + label + "`");
      // Taken out of the minimised state and shown before it is presented, so the call also works
      // for a window that was built hidden.
      gtk_window_deiconify(GTK_WINDOW(w->gtk));
      gtk_widget_show(w->gtk);
      gtk_window_present(GTK_WINDOW(w->gtk));
      return ok();
    });
  };
  app->ops.window_position = [](const std::string& label) {
    using Position = std::optional<std::pair<int, int>>;
    return on_main_and_wait<Position>([label]() -> Position {
      Window* w = window_by_label(label);
      if (!w || !gtk_widget_get_realized(w->gtk)) return std::nullopt;
      int x = 0, y = 0;
      // GTK already reports logical coordinates, so there is no division by the scale here.
      gtk_window_get_position(GTK_WINDOW(w->gtk), &x, &y);
      return std::pair(x, y);
    });
  };
  return app;
}

int run_web_app(const AppHandle& app) {
  if (g_shell->config.setup) g_shell->config.setup(app);
  // The setup may already have asked for the exit, which runs at once on this thread. The loop
  // must not start then: quit_loop has done its work and would not stop it a second time.
  if (!g_shell->exit_code) {
    g_shell->loop_running = true;
    gtk_main();
    g_shell->loop_running = false;
  }
  // The counterpart of the acquire in create_web_app. Only the owning thread may release the
  // context, so both functions have to run on the same thread.
  g_main_context_release(g_main_context_default());
  return g_shell->exit_code.value_or(0);
}

// Builds the view and its window, enters them in the tables and then starts the load, on the main
// thread. A label is free again as soon as its old window is marked destroyed, even if the entry
// is still there.
Result<void> build_window(const AppHandle& app, const manifest::WindowConfig& config) {
  if (!g_shell) return CommandError::shell("the window shell is not running");
  if (window_by_label(config.label)) return CommandError::shell("a window labelled `" + config.label + "` already exists");

  auto window = std::make_unique<Window>();
  window->label = config.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_script(config.label, g_shell->invoke_key, kTestHooks);
  std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // Injected at document start, so the bridge exists before the page's own scripts run, and only
  // into top frames whose address lies under our origin. Embedded frames and other pages get
  // neither the bridge nor the key inside it.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, kDeveloperTools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (kTestHooks) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell->context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", g_shell->config.automation ? TRUE : FALSE,
                                              nullptr));
  // The view holds its own references to both by now.
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_ended), nullptr);
#ifdef QUORVANE_TEST_HOOKS
  g_signal_connect(window->view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
#endif

  GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->gtk = gtk;
  gtk_window_set_title(GTK_WINDOW(gtk), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk), config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(gtk), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(GTK_WINDOW(gtk), GTK_WIN_POS_CENTER);
  // A position counts only when both coordinates are given.
  if (config.x && config.y) gtk_window_move(GTK_WINDOW(gtk), *config.x, *config.y);
  gtk_window_set_decorated(GTK_WINDOW(gtk), config.decorations);
  gtk_window_set_resizable(GTK_WINDOW(gtk), config.resizable);
  gtk_window_set_deletable(GTK_WINDOW(gtk), config.closable);
  gtk_container_add(GTK_CONTAINER(gtk), GTK_WIDGET(window->view));

  // Taken before the window moves into the map, because the handlers and the load below still need
  // the address.
  Window* raw = window.get();
  g_signal_connect(gtk, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(gtk, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(gtk, "configure-event", G_CALLBACK(on_configure), raw);
  g_shell->windows[config.label] = std::move(window);
  {
    std::lock_guard lock(g_shell->channel_mutex);
    // The window entry and this number must be there before the load starts, because
    // on_load_changed finds the window by its view and counts up from here: the first page becomes
    // 1 when its load starts and 2 when it commits. A label used again starts from 0.
    g_shell->pages[config.label] = 0;
  }

  std::string url = std::string(kAppOrigin) + "/" + config.url;
  webkit_web_view_load_uri(raw->view, url.c_str());
  // The view is shown in any case and the window only on request, so a hidden window later needs
  // nothing but its own show.
  gtk_widget_show(GTK_WIDGET(raw->view));
  if (config.visible) {
    gtk_widget_show(gtk);
    if (config.focus) gtk_window_present(GTK_WINDOW(gtk));
  }
  // WebKit hands a new web process its first messages from the loop. Before
  // the loop runs, the setup goes on after the first window, and the process
  // would wait for all of it before starting on the page: let the loop do
  // what it has ready now. Only for the first window: no worker of ours runs
  // yet, so what can come is the toolkit's own, WebKit's, a second launch
  // (which only shows this window) and a newer version asking us to quit.
  if (!g_shell->loop_running && g_shell->windows.size() == 1)
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  return ok();
}

// Reads `windows` directly and so belongs on the main thread; workers get the same list through
// ops.window_labels. The labels come sorted, as the map keeps them in order.
std::vector<std::string> window_labels() {
  std::vector<std::string> out;
  if (!g_shell) return out;
  for (auto& [label, w] : g_shell->windows)
    if (!w->destroyed) out.push_back(label);
  return out;
}

}  // namespace quorvane_lib::platform::shell

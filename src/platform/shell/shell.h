// What the program needs of its window shell: incoming commands with a
// responder that settles once, events to the web views, managed state by
// type, the application folder and exit. Implemented by the headless shell
// (for the command harness) and by the WebKitGTK shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>
#include <cstdint>
#include <utility>

#include "core/i18n.h"
#include "core/result.h"
#include "platform/shell/manifest.h"

namespace quorvane_lib::platform::shell {

// Settles one request exactly once, from any thread; later calls are ignored.
class Responder {
 public:
  enum class Kind { Resolve, Reject, Raw };
  using Sink = std::function<void(Kind kind, std::string body)>;

  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  // `json` is a JSON text.
  void resolve(std::string json) { settle(Kind::Resolve, std::move(json)); }
  void reject(std::string json) { settle(Kind::Reject, std::move(json)); }
  // Raw response bytes (not JSON).
  void resolve_raw(std::string bytes) { settle(Kind::Raw, std::move(bytes)); }
  bool settled() const { return done_.load(); }

 private:
  void settle(Kind kind, std::string body) {
    if (done_.exchange(true)) return;
    Sink sink = std::move(sink_);
    sink(kind, std::move(body));
  }
  Sink sink_;
  std::atomic<bool> done_{false};
};

struct RawBody {
  std::string bytes;
  // Header names in lower case; values as sent on the wire.
  std::map<std::string, std::string> headers;
};

struct IncomingCommand {
  std::string name;
  // The JSON text of the arguments object as the channel delivered it, or a
  // raw request body.
  std::variant<std::string, RawBody> payload;
  std::string window;
  // Which page of the window sent it, as the shell counts the pages a
  // window loaded; 0 in a shell without pages.
  std::uint64_t page = 0;
  std::shared_ptr<Responder> responder;
};

// A streaming channel that a command's argument named: the window, the page
// of it that sent the command, and the page's own channel id.
struct ChannelRef {
  std::string window;
  std::uint64_t page = 0;
  std::uint64_t id = 0;
};

// Managed state keyed by type; a type is registered once.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The shell's operations, as a small table.
struct ShellOps {
  // Emits `event` with a JSON payload to the window `target`, or to every
  // window when none.
  std::function<void(const std::optional<std::string>& target, const std::string& event,
                     const std::string& payload_json)>
      emit;
  // Runs `fn` on the main thread (the toolkit's loop).
  std::function<void(std::function<void()> fn)> run_on_main;
  // Asks the shell to end the process with `code`.
  std::function<void(int code)> exit;
  // Whether a window with `label` exists (main thread).
  std::function<bool(const std::string& label)> has_window;
  // Sets a window's inner size in physical pixels; false when it cannot.
  std::function<bool(const std::string& label, std::uint32_t width, std::uint32_t height)> set_window_size;
  // Runs `fn` with the window's native web view (main thread); an error when
  // there is none. Unset in a shell without web views.
  std::function<Result<void>(const std::string& label, const std::function<void(void* web_view)>& fn)>
      with_native_view;
  // Queues `task` on the main loop with the window's native web view (a
  // WebKitWebView*), or runs it at once when called there; an error when it
  // cannot be scheduled (no such window). Never waits; a task whose window
  // is gone by its turn is dropped unrun. Unset in a shell without web views.
  std::function<Result<void>(const std::string& label, std::function<void(void* web_view)> task)>
      post_with_native_view;
  // Sends one message (a JSON text) on a page's channel, in order; the error
  // text once the page that made the channel is gone (reloaded, navigated
  // away, its view destroyed). Any thread. Unset in a shell without pages.
  std::function<std::optional<std::string>(const ChannelRef& channel, std::string payload_json)> send_channel;
  // Labels of the windows that exist now. Any thread.
  std::function<std::vector<std::string>()> window_labels;
  // Destroys a window without raising a close request. Any thread; waits.
  std::function<Result<void>(const std::string& label)> destroy_window;
  // The inner size in physical pixels of a shown window; none when it is
  // hidden, missing or cannot be measured. Any thread; waits.
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(const std::string& label)> visible_inner_size;
  // Builds a window; a Shell error when its label is taken. Any thread; waits.
  std::function<Result<void>(const manifest::WindowConfig& config)> build_window;
  // Un-minimises, shows and focuses a window. Any thread; waits.
  std::function<Result<void>(const std::string& label)> present_window;
  // A window's outer position divided by its scale factor. Any thread; waits.
  std::function<std::optional<std::pair<int, int>>(const std::string& label)> window_position;
};

struct App {
  ShellOps ops;
  StateRegistry states;
  std::filesystem::path app_folder;
};

// Cheap to copy; every task may keep one.
using AppHandle = std::shared_ptr<App>;

// Runs `fn` on the main loop (GLib's default context): at once when called
// there, else queued at default priority. Any thread.
void invoke_on_main_loop(std::function<void()> fn);

// "$XDG_DATA_HOME/app.quorvane.desktop" (an absolute XDG_DATA_HOME only),
// else "$HOME/.local/share/app.quorvane.desktop"; an error when neither is set.
Result<std::filesystem::path> resolve_app_folder(const EnvLookup& env = process_environment());
// "$XDG_CACHE_HOME/app.quorvane.desktop" (an absolute XDG_CACHE_HOME only),
// else "$HOME/.cache/app.quorvane.desktop"; the shell error when neither is
// set. Read from the environment at every call.
Result<std::filesystem::path> resolve_app_cache_folder(const EnvLookup& env = process_environment());

}  // namespace quorvane_lib::platform::shell

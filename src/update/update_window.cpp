/*
 * Shows the small progress window of the launch update and keeps its page informed. The state sits
 * in one locked object shared by UpdateWindow and the page-load hook; each change is written as
 * JSON, wrapped in a script and evaluated in the window. create_update_window sets up the hook and
 * the window, and destroying the UpdateWindow closes it again.
 */
#include "update/update_window.h"

#include "json/write.h"
#include "platform/shell/window_scripts.h"

namespace quorvane_lib::update {

namespace {

using namespace std::chrono_literals;

// The JSON writer's text made safe inside a script: no markup characters and
// no line terminators that JavaScript would end a line at.
std::string script_safe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < json.size() &&
               static_cast<unsigned char>(json[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. Other characters that begin
      // with E2, such as the dash E2 80 94, are copied byte by byte. Inside a JSON string the
      // escape means the same character, so the page reads the same value.
      out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Two bytes are skipped here and the loop's own step passes the third.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string progress_json(const UpdateProgressState& state) {
  std::string out = "{\"phase\":";
  json::append_string(out, state.phase);
  out += ",\"version\":";
  if (state.version) {
    json::append_string(out, *state.version);
  } else {
    out += "null";
  }
  out += ",\"downloadedBytes\":" + std::to_string(state.downloaded_bytes);
  out += ",\"totalBytes\":";
  out += state.total_bytes ? std::to_string(*state.total_bytes) : "null";
  out += "}";
  return out;
}

std::string progress_script(const UpdateProgressState& state) {
  // The state is stored in a variable before the event is sent, so page code that starts listening
  // later can still read the latest state.
  return "window.__quorvaneUpdateProgress=" + script_safe(progress_json(state)) +
         ";window.dispatchEvent(new CustomEvent('quorvane:update-progress',{detail:window.__quorvaneUpdateProgress}));";
}

void push_update_progress(const platform::shell::AppHandle& app, const UpdateProgressState& state) {
  auto scripts = app->states.get<platform::shell::WindowScripts>();
  if (scripts && scripts->evaluate_script) scripts->evaluate_script(kUpdateWindowLabel, progress_script(state));
}

UpdateWindow::UpdateWindow(platform::shell::AppHandle app, std::shared_ptr<Poisonable<UpdateProgressState>> progress)
    : app_(std::move(app)), progress_(std::move(progress)), last_push_(std::chrono::steady_clock::now()) {}

UpdateWindow::~UpdateWindow() {
  if (app_->ops.destroy_window) (void)app_->ops.destroy_window(kUpdateWindowLabel);
}

void UpdateWindow::set_phase(const std::string& phase, std::optional<std::string> version) {
  auto guard = progress_->lock();
  if (!guard) return;
  (*guard)->phase = phase;
  // Without a version the earlier one stays, so the later phases still show the version set with
  // \"downloading\".
  if (version) (*guard)->version = std::move(version);
  push_update_progress(app_, **guard);
}

void UpdateWindow::push_unchanged() {
  auto guard = progress_->lock();
  if (!guard) return;
  // Sends the current state again without changing it or the time of the last push.
  push_update_progress(app_, **guard);
}

void UpdateWindow::record_download_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  auto guard = progress_->lock();
  auto last = last_push_.lock();
  if (!guard || !last) return;
  (*guard)->phase = "downloading";
  (*guard)->downloaded_bytes += length;
  (*guard)->total_bytes = total;
  auto now = std::chrono::steady_clock::now();
  // Each chunk is counted, but pushes are at least 100 ms apart. With 8 KB chunks at 40, 80 and
  // 120 ms after the last push, only the third is sent, and it carries all 24 KB. Bytes counted
  // after the last push go out with the next phase change.
  if (now - **last >= 100ms) {
    push_update_progress(app_, **guard);
    **last = now;
  }
}

Result<std::unique_ptr<UpdateWindow>> create_update_window(const platform::shell::AppHandle& app) {
  if (!app->ops.build_window) return CommandError::shell("the shell cannot build windows");
  // Shared because the hook below and the UpdateWindow must see the same state; the hook's copy
  // keeps it alive on its own.
  auto progress = std::make_shared<Poisonable<UpdateProgressState>>();
  manifest::WindowConfig config;
  config.label = kUpdateWindowLabel;
  config.url = "update.html";
  config.title = "Quorvane";
  config.width = 340;
  config.height = 160;
  config.resizable = false;
  config.decorations = false;
  config.center = true;
  config.maximizable = false;
  config.visible = true;
  auto scripts = app->states.get<platform::shell::WindowScripts>();
  // The hook is set before the window is built so that the first page load is not missed. It sends
  // the state as it stands then, since scripts evaluated before the page was ready may not have
  // reached it.
  if (scripts && scripts->on_page_load_finished) {
    // The hook holds the progress for as long as the window may load pages.
    scripts->on_page_load_finished(kUpdateWindowLabel, [app, progress] {
      auto guard = progress->lock();
      if (guard) push_update_progress(app, **guard);
    });
  }
  auto built = app->ops.build_window(config);
  if (!built) {
    // A window of that label that is not ours keeps its own pages.
    if (scripts && scripts->on_page_load_finished) scripts->on_page_load_finished(kUpdateWindowLabel, nullptr);
    return built.error();
  }
  return std::make_unique<UpdateWindow>(app, std::move(progress));
}

}  // namespace quorvane_lib::update

#include "headless_shell.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>
#include <functional>
#include <map>
#include <chrono>
#include <future>
#include <vector>
#include <deque>
#include <set>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_commands.h"
#include "background/background.h"
#include "line_scan.h"
#include "commands/transcription/transcriber.h"
#include "commands/window/hyprland.h"
#include "lib/setup.h"
#include "lib/start.h"
#include "platform/dialogs/message.h"
#include "platform/dialogs/pickers.h"
#include "platform/shell/shell.h"
#include "platform/shell/window_scripts.h"
#include "router/router.h"
#include "shutdown/close.h"
#include "shutdown/state/shutdown.h"

namespace shell = quorvane_lib::platform::shell;
namespace router = quorvane_lib::router;
using nlohmann::json;

namespace qvharness {

namespace {

std::mutex g_out_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Lines still waiting for their answer.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void done() {
    std::lock_guard lock(mutex);
    --count;
    changed.notify_all();
  }
  // Until every command has answered but, when `job_running` says a
  // download or transcription holds the job slot, the one command that runs
  // it: the close cancels that job as the last window's close would. A job's
  // command takes the slot only once it runs, so the slot is looked at again
  // every `recheck`.
  void wait_idle_but_job(const std::function<bool()>& job_running, std::chrono::milliseconds recheck) {
    std::unique_lock lock(mutex);
    while (!changed.wait_for(lock, recheck, [&] { return count == 0 || (count == 1 && job_running()); })) {
    }
  }
  // False when some were still running at the deadline.
  bool wait_idle_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count == 0; });
  }
};

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

std::string unbase64(const std::string& text) {
  gsize len = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<char*>(bytes), len);
  g_free(bytes);
  return out;
}

// The headless windows: labels, and the inner size that main reports once a
// harness_resize gave it one.
struct HeadlessWindows {
  std::mutex mutex;
  std::vector<std::string> labels;  // the setup builds main
  std::optional<std::pair<std::uint32_t, std::uint32_t>> main_size;
  // Scripts evaluated in each window, in order, kept after it closed.
  std::map<std::string, std::vector<std::string>> scripts;
  std::map<std::string, std::function<void()>> load_hooks;
};

HeadlessWindows& headless_windows() {
  static HeadlessWindows* windows = new HeadlessWindows;
  return *windows;
}

bool drop_window(const std::string& label) {
  HeadlessWindows& w = headless_windows();
  std::lock_guard lock(w.mutex);
  auto it = std::find(w.labels.begin(), w.labels.end(), label);
  if (it == w.labels.end()) return false;
  w.labels.erase(it);
  return true;
}

namespace dialogs = quorvane_lib::platform::dialogs;

// Message dialogs go to stdout; answers come from harness_answer_dialog lines
// in order, and the end of input closes every dialog without a button.
struct DialogSeam {
  struct Open {
    dialogs::MessageDialog dialog;
    dialogs::MessageAnswer answer;
    dialogs::PickerAnswer picker;  // set for a picker, which takes {"paths":[…]}
  };
  std::mutex mutex;
  std::deque<json> answers;
  std::deque<Open> open;
  bool input_ended = false;
};

DialogSeam& dialog_seam() {
  static DialogSeam* seam = new DialogSeam;
  return *seam;
}

std::optional<std::size_t> answer_position(const dialogs::MessageDialog& dialog, const json& answer) {
  auto it = answer.find("button");
  if (it == answer.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::size_t>();
  if (it->is_string()) return dialogs::button_by_label(dialog, it->get<std::string>());
  return std::nullopt;
}

// Hands queued answers to waiting dialogs; each answer runs on the main loop.
void dispatch_dialog_answers() {
  DialogSeam& seam = dialog_seam();
  std::vector<std::pair<dialogs::MessageAnswer, std::optional<std::size_t>>> ready;
  std::vector<std::pair<dialogs::PickerAnswer, std::vector<std::filesystem::path>>> picked;
  {
    std::lock_guard lock(seam.mutex);
    while (!seam.open.empty() && (!seam.answers.empty() || seam.input_ended)) {
      DialogSeam::Open open = std::move(seam.open.front());
      seam.open.pop_front();
      std::optional<json> answer;
      if (!seam.answers.empty()) {
        answer = std::move(seam.answers.front());
        seam.answers.pop_front();
      }
      if (open.picker) {
        std::vector<std::filesystem::path> paths;
        if (answer && answer->contains("paths") && (*answer)["paths"].is_array())
          for (const auto& p : (*answer)["paths"])
            if (p.is_string()) paths.emplace_back(p.get<std::string>());
        picked.emplace_back(std::move(open.picker), std::move(paths));
        continue;
      }
      std::optional<std::size_t> button;
      if (answer) button = answer_position(open.dialog, *answer);
      ready.emplace_back(std::move(open.answer), button);
    }
  }
  for (auto& [answer, button] : ready) shell::invoke_on_main_loop([answer, button] { answer(button); });
  // The picker's caller waits off the main loop.
  for (auto& [answer, paths] : picked) answer(std::move(paths));
}

void present_dialog(const dialogs::MessageDialog& dialog, dialogs::MessageAnswer answer) {
  write_line("{\"dialog\":" + dialogs::describe_message_dialog(dialog) + "}");
  if (dialog.buttons.empty()) {
    shell::invoke_on_main_loop([answer] { answer(std::nullopt); });
    return;
  }
  {
    std::lock_guard lock(dialog_seam().mutex);
    dialog_seam().open.push_back({dialog, std::move(answer)});
  }
  dispatch_dialog_answers();
}

void present_picker(const dialogs::PickerRequest& request, dialogs::PickerAnswer answer) {
  std::string line = "{\"dialog\":{\"kind\":\"";
  line += dialogs::picker_kind_name(request.kind);
  line += "\",\"title\":";
  line += json(request.title).dump();
  line += "}}";
  write_line(line);
  {
    std::lock_guard lock(dialog_seam().mutex);
    dialog_seam().open.push_back({{}, {}, std::move(answer)});
  }
  dispatch_dialog_answers();
}

}  // namespace

void raise_harness_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  using shell::RunEventKind;
  if (event.kind == RunEventKind::Destroyed) drop_window(event.window);
  bool prevented = quorvane_lib::shutdown::handle_run_event(app, event);
  if (prevented) return;
  if (event.kind == RunEventKind::CloseRequested && drop_window(event.window))
    quorvane_lib::shutdown::handle_run_event(app, {RunEventKind::Destroyed, event.window, std::nullopt, 0, 0});
  if (event.kind == RunEventKind::ExitRequested) app->ops.exit(event.code.value_or(0));
}

std::vector<std::string> window_scripts(const std::string& label) {
  HeadlessWindows& w = headless_windows();
  std::lock_guard lock(w.mutex);
  auto it = w.scripts.find(label);
  return it == w.scripts.end() ? std::vector<std::string>() : it->second;
}

void set_main_inner_size(const shell::AppHandle& app, std::uint32_t width, std::uint32_t height) {
  {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    w.main_size = std::pair(width, height);
  }
  quorvane_lib::shutdown::handle_run_event(
      app, {shell::RunEventKind::Resized, "main", std::nullopt, int(std::min<std::uint32_t>(width, INT32_MAX)),
            int(std::min<std::uint32_t>(height, INT32_MAX))});
}

void queue_dialog_answer(const std::string& answer_json) {
  json answer = json::parse(answer_json, nullptr, false);
  {
    std::lock_guard lock(dialog_seam().mutex);
    dialog_seam().answers.push_back(answer.is_object() ? answer : json::object());
  }
  dispatch_dialog_answers();
}

namespace {

// Close threads may still ask for an exit after the loop has ended: the
// first request wins and later ones find the loop gone.
struct LoopEnd {
  std::mutex mutex;
  GMainLoop* loop = nullptr;
  bool ended = false;
  int code = 0;
  std::atomic<bool> exited{false};
  ~LoopEnd() { g_main_loop_unref(loop); }

  void request(int exit_code) {
    std::lock_guard lock(mutex);
    if (ended || exited.exchange(true)) return;
    code = exit_code;
    g_main_loop_quit(loop);
  }
};

struct Harness {
  GMainLoop* loop = nullptr;
  shell::AppHandle app;
  Outstanding outstanding;
  std::shared_ptr<LoopEnd> end = std::make_shared<LoopEnd>();
};

void install_window_ops(const shell::AppHandle& app) {
  std::weak_ptr<shell::App> weak = app;
  app->ops.window_labels = [] {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    return w.labels;
  };
  app->ops.destroy_window = [weak](const std::string& label) -> quorvane_lib::Result<void> {
    if (!drop_window(label)) return quorvane_lib::CommandError::shell("no window labelled `" + label + "`");
    // The shell reports the destruction on its loop, as GTK does.
    shell::invoke_on_main_loop([weak, label] {
      if (auto app = weak.lock())
        quorvane_lib::shutdown::handle_run_event(app, {shell::RunEventKind::Destroyed, label, std::nullopt, 0, 0});
    });
    return quorvane_lib::ok();
  };
  app->ops.visible_inner_size = [](const std::string& label) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    if (label != "main" || std::find(w.labels.begin(), w.labels.end(), label) == w.labels.end()) return std::nullopt;
    return w.main_size;
  };
  app->ops.build_window = [](const quorvane_lib::manifest::WindowConfig& config) -> quorvane_lib::Result<void> {
    HeadlessWindows& w = headless_windows();
    std::function<void()> loaded;
    {
      std::lock_guard lock(w.mutex);
      if (std::find(w.labels.begin(), w.labels.end(), config.label) != w.labels.end())
        return quorvane_lib::CommandError::shell("a window labelled `" + config.label + "` already exists");
      w.labels.push_back(config.label);
      if (auto hook = w.load_hooks.find(config.label); hook != w.load_hooks.end()) loaded = hook->second;
    }
    // The page finishes loading as soon as the window is built.
    if (loaded) loaded();
    return quorvane_lib::ok();
  };
  auto scripts = std::make_shared<shell::WindowScripts>();
  scripts->evaluate_script = [](const std::string& label, std::string script) {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    if (std::find(w.labels.begin(), w.labels.end(), label) != w.labels.end())
      w.scripts[label].push_back(std::move(script));
  };
  scripts->on_page_load_finished = [](const std::string& label, std::function<void()> hook) {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    if (hook) w.load_hooks[label] = std::move(hook);
    else w.load_hooks.erase(label);
  };
  app->states.manage(std::move(scripts));
  app->ops.has_window = [](const std::string& label) {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    return std::find(w.labels.begin(), w.labels.end(), label) != w.labels.end();
  };
  app->ops.set_window_size = [](const std::string& label, std::uint32_t, std::uint32_t) {
    HeadlessWindows& w = headless_windows();
    std::lock_guard lock(w.mutex);
    return std::find(w.labels.begin(), w.labels.end(), label) != w.labels.end();
  };
  // Shown on stderr so that the single-instance tests see a reopened window.
  app->ops.present_window = [](const std::string& label) -> quorvane_lib::Result<void> {
    if (label == "main") std::cerr << "qv-harness: main window shown\n";
    return quorvane_lib::ok();
  };
  app->ops.window_position = [](const std::string&) -> std::optional<std::pair<int, int>> { return std::nullopt; };
}

std::shared_ptr<shell::Responder> responder_for(Harness& h, const std::string& id) {
  h.outstanding.add();
  return std::make_shared<shell::Responder>([&h, id](shell::Responder::Kind kind, std::string body) {
    switch (kind) {
      case shell::Responder::Kind::Resolve: write_line("{\"id\":" + id + ",\"ok\":" + body + "}"); break;
      case shell::Responder::Kind::Reject: write_line("{\"id\":" + id + ",\"err\":" + body + "}"); break;
      case shell::Responder::Kind::Raw: write_line("{\"id\":" + id + ",\"raw_b64\":\"" + base64(body) + "\"}"); break;
    }
    h.outstanding.done();
  });
}

// One input line; false ends the harness with status 2.
bool handle_line(Harness& h, const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
  auto members = scan_object_members(line);
  std::string id = "null", cmd, window = "main";
  std::optional<std::string> args, body_b64;
  std::map<std::string, std::string> headers;
  bool has_cmd = false;
  if (members) {
    for (auto& m : *members) {
      try {
        if (m.key == "id") id = std::string(m.value);
        else if (m.key == "cmd") { cmd = json::parse(m.value).get<std::string>(); has_cmd = true; }
        else if (m.key == "window") window = json::parse(m.value).get<std::string>();
        else if (m.key == "args") args = std::string(m.value);
        else if (m.key == "body_b64") body_b64 = json::parse(m.value).get<std::string>();
        else if (m.key == "headers") headers = json::parse(m.value).get<std::map<std::string, std::string>>();
      } catch (const std::exception& e) {
        std::cerr << "qv-harness: bad member \"" << m.key << "\": " << e.what() << "\n";
        return false;
      }
    }
  }
  if (!has_cmd) {
    std::cerr << "qv-harness: a line without \"cmd\": " << line << "\n";
    return false;
  }

  auto responder = responder_for(h, id);
  if (cmd == "harness_answer_dialog") {
    // Queued here, in input order, before a later end of input closes the
    // dialogs that are still open.
    run_harness_command(h.app, cmd, args.value_or("{}"), responder);
    return true;
  }
  if (cmd.rfind("harness_", 0) == 0) {
    shell::invoke_on_main_loop([&h, cmd, args, responder] {
      run_harness_command(h.app, cmd, args.value_or("{}"), responder);
    });
    return true;
  }
  shell::IncomingCommand command;
  command.name = cmd;
  command.window = window;
  command.responder = responder;
  if (body_b64) command.payload = shell::RawBody{unbase64(*body_b64), headers};
  else command.payload = args.value_or("{}");
  shell::invoke_on_main_loop([&h, command = std::move(command)]() mutable {
    auto responder = command.responder;
    std::string name = command.name;
    if (!router::invoke_handler(h.app, std::move(command))) {
      router::settle(*responder, router::Refusal{router::command_not_found(name)});
    }
  });
  return true;
}


// The "cmd" of an input line, or "" when it has none.
std::string line_command(const std::string& line) {
  auto members = scan_object_members(line);
  if (!members) return "";
  for (auto& m : *members) {
    if (m.key != "cmd") continue;
    try {
      return json::parse(m.value).get<std::string>();
    } catch (const std::exception&) {
      return "";
    }
  }
  return "";
}

}  // namespace

int run_harness(const std::vector<std::string>& arguments) {
  Harness h;
  // Owned by this thread from the start: work handed over from the reader
  // thread then always runs inside the loop, never on the reader itself.
  g_main_context_acquire(g_main_context_default());
  h.loop = g_main_loop_new(nullptr, FALSE);
  h.end->loop = g_main_loop_ref(h.loop);
  h.app = std::make_shared<shell::App>();
  h.app->ops.emit = [](const std::optional<std::string>& target, const std::string& event,
                       const std::string& payload) {
    write_line("{\"event\":" + json(event).dump() + ",\"target\":" + (target ? json(*target).dump() : "null") +
               ",\"payload\":" + payload + "}");
  };
  h.app->ops.run_on_main = shell::invoke_on_main_loop;
  h.app->ops.exit = [end = h.end](int code) { end->request(code); };
  install_window_ops(h.app);
  dialogs::set_message_presenter(present_dialog);
  dialogs::set_picker_presenter(present_picker);

  // Like the program: a later harness under the same bus hands over and ends.
  {
    char name[] = "qv-harness";
    char* args[] = {name, nullptr};
    quorvane_lib::background::claim_single_instance_or_exit(1, args);
  }
  quorvane_lib::register_startup_states(h.app, quorvane_lib::commands::window::detect_hyprland().has_value());
  quorvane_lib::background::set_second_launch_app(h.app);

  // Answers to dialogs are queued at once; every other line waits until the
  // setup has returned.
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool setup_returned = false;
  // Queued, not run at once: the setup runs inside the loop, so that an exit
  // it asks for ends the loop.
  std::function<void()> setup = [&] {
    quorvane_lib::run_setup_application(h.app, arguments);
    std::lock_guard lock(gate_mutex);
    setup_returned = true;
    gate_changed.notify_all();
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &setup, nullptr);
  auto wait_for_setup = [&] {
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return setup_returned; });
  };

  std::atomic<bool> reader_done{false};
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line_command(line) != "harness_answer_dialog") wait_for_setup();
      if (!handle_line(h, line)) {
        std::fflush(stdout);
        std::_Exit(2);
      }
    }
    wait_for_setup();
    {
      std::lock_guard lock(dialog_seam().mutex);
      dialog_seam().input_ended = true;
    }
    dispatch_dialog_answers();
    auto transcriber = h.app->states.get<quorvane_lib::commands::transcription::Transcriber>();
    h.outstanding.wait_idle_but_job(
        [transcriber] { return transcriber && transcriber->job.lock_ignoring_poison()->has_value(); },
        std::chrono::milliseconds(20));
    auto state = h.app->states.get<quorvane_lib::shutdown::Shutdown>();
    auto closing = [state] {
      if (!state) return false;
      std::lock_guard lock(state->mutex);
      return state->fields.closing;
    };
    auto exit_allowed = [state] {
      if (!state) return true;
      std::lock_guard lock(state->mutex);
      return state->fields.exit_allowed;
    };
    auto started = std::make_shared<std::promise<void>>();
    auto begun = started->get_future();
    shell::invoke_on_main_loop([&h, started, closing, exit_allowed] {
      // A process left closed after a failed resume exits at once.
      if (!closing() || exit_allowed()) quorvane_lib::close_native_core(h.app, 0);
      started->set_value();
    });
    auto& exited = h.end->exited;
    // The loop may already have ended (a start-up dialog's quit).
    while (!exited && begun.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    // A close that gets cancelled ends the harness with status 1. A close
    // that completes keeps `closing` set through its exit request. Marked
    // done first, so that the end joins the runtime's workers: the one that
    // cancelled finishes its step, the event and dialog lines included.
    while (!exited) {
      if (!closing()) {
        reader_done = true;
        h.end->request(1);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader_done = true;
  });
  g_main_loop_run(h.loop);
  int code;
  {
    std::lock_guard lock(h.end->mutex);
    h.end->ended = true;
    code = h.end->code;
  }
  std::fflush(stdout);
  // A fatal start or a restart may end the loop while input is still open.
  // A command that asked for the exit (a restart) still gets its answer out.
  if (!reader_done) {
    // The bound only keeps a command that never answers from holding the exit.
    (void)h.outstanding.wait_idle_for(std::chrono::seconds(60));
    std::fflush(stdout);
    reader.detach();
    std::_Exit(code);
  }
  quorvane_lib::stop_native_core(h.app);
  reader.join();
  g_main_loop_unref(h.loop);
  return code;
}

}  // namespace qvharness

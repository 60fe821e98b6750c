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

#include <nlohmann/json.hpp>

#include "harness_commands.h"
#include "line_scan.h"
#include "background/background.h"
#include "lib/start.h"
#include "platform/shell/shell.h"
#include "router/router.h"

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
  void wait_idle() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return count == 0; });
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

void invoke_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Harness {
  GMainLoop* loop = nullptr;
  shell::AppHandle app;
  Outstanding outstanding;
  std::atomic<int> exit_code{0};
};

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
  if (cmd.rfind("harness_", 0) == 0) {
    invoke_on_main([&h, cmd, args, responder] {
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
  invoke_on_main([&h, command = std::move(command)]() mutable {
    auto responder = command.responder;
    std::string name = command.name;
    if (!router::invoke_handler(h.app, std::move(command))) {
      router::settle(*responder, router::Refusal{router::command_not_found(name)});
    }
  });
  return true;
}

}  // namespace

int run_harness() {
  Harness h;
  h.loop = g_main_loop_new(nullptr, FALSE);
  h.app = std::make_shared<shell::App>();
  h.app->ops.emit = [](const std::optional<std::string>& target, const std::string& event,
                       const std::string& payload) {
    write_line("{\"event\":" + json(event).dump() + ",\"target\":" + (target ? json(*target).dump() : "null") +
               ",\"payload\":" + payload + "}");
  };
  h.app->ops.run_on_main = invoke_on_main;
  h.app->ops.exit = [&h](int code) {
    h.exit_code = code;
    g_main_loop_quit(h.loop);
  };

  {
    char name[] = "qv-harness";
    char* args[] = {name, nullptr};
    quorvane_lib::background::claim_single_instance_or_exit(1, args);
  }
  quorvane_lib::background::set_second_launch_app(h.app, [](const shell::AppHandle&) {
    std::cerr << "qv-harness: main window shown\n";
  });
  if (auto failure = quorvane_lib::start_native_core(h.app)) {
    g_main_loop_unref(h.loop);
    return *failure;
  }
  quorvane_lib::background::setup_headless_tray(h.app);

  static std::atomic<bool> input_done{false};
  std::thread reader([&h] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!handle_line(h, line)) {
        std::fflush(stdout);
        std::_Exit(2);
      }
    }
    input_done = true;
    h.outstanding.wait_idle();
    invoke_on_main([&h] { quorvane_lib::close_native_core(h.app, 0); });
  });
  g_main_loop_run(h.loop);
  // A close that came from elsewhere (a newer launch) ends the process even
  // while stdin stays open.
  if (!input_done) {
    std::fflush(stdout);
    std::_Exit(h.exit_code);
  }
  reader.join();
  g_main_loop_unref(h.loop);
  return h.exit_code;
}

}  // namespace qvharness

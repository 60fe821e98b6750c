#include "platform/dialogs/message_presenters.h"
#include "shutdown/close.h"
#include "lib/start.h"
#include "core/allocator.h"
#include "lib/entry.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commands/transcription/test_seams.h"
#include "commands/window/hyprland.h"
#include "background/background.h"
#include "background/tray.h"
#include "instance/instance.h"
#include "launcher/launcher.h"
#include "core/error.h"
#include "platform/shell/graphics_env.h"
#include "lib/incoming.h"
#include "lib/setup.h"
#include "platform/shell/web_shell.h"

namespace quorvane_lib {

namespace shell = platform::shell;

namespace {

struct ThreadJob {
  const std::function<void()>* fn;
};

void* thread_main(void* data) {
  (*static_cast<ThreadJob*>(data)->fn)();
  return nullptr;
}

struct Options {
  bool automation = false;
  std::vector<std::string> arguments;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    options.arguments.emplace_back(argv[i]);
#ifdef QUORVANE_TEST_HOOKS
    // WebDriver drives the web views only in a test build.
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#endif
  }
  return options;
}

#ifdef QUORVANE_TEST_HOOKS
// Windows besides main for the end-to-end tests, until page windows and the
// update window have their own commands: "label=address;label=address".
void open_test_windows(const shell::AppHandle& app) {
  const char* spec = std::getenv("QUORVANE_TEST_WINDOWS");
  if (!spec) return;
  std::string text = spec;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    manifest::WindowConfig config;
    config.label = item.substr(0, eq);
    config.url = item.substr(eq + 1);
    config.title = config.label;
    config.width = 800;
    config.height = 600;
    config.visible = true;
    if (auto built = shell::build_window(app, config); !built)
      std::fprintf(stderr, "quorvane: %s\n", fmt_command_error(built.error()).c_str());
  }
}

// The native start steps in epoch milliseconds, for the start probe.
struct StartSteps {
  double main_entered = 0, gtk_ready = 0, app_made = 0, setup_entered = 0, setup_done = 0;
};
StartSteps g_start_steps;

double epoch_ms() {
  return double(g_get_real_time()) / 1000.0;
}

std::string start_steps_json() {
  char out[256];
  std::snprintf(out, sizeof out,
                "{\"main_entered\":%.3f,\"gtk_ready\":%.3f,\"app_made\":%.3f,\"setup_entered\":%.3f,"
                "\"setup_done\":%.3f}",
                g_start_steps.main_entered, g_start_steps.gtk_ready, g_start_steps.app_made,
                g_start_steps.setup_entered, g_start_steps.setup_done);
  return out;
}

// Runs `body` in main's page once the root has mounted (asking every
// `every_ms`, one question at a time), prints "<label> <answer>" and ends
// the program.
void probe_main_page_once(const shell::AppHandle& app, std::string label, std::string body, guint every_ms) {
  struct Probe {
    shell::AppHandle app;
    std::string label, body;
    bool asking = false, printed = false;
  };
  auto* probe = new Probe{app, std::move(label),
                          "if (!document.querySelector('[data-app-root=\"mounted\"]')) return null;" + body};
  g_timeout_add(
      every_ms,
      [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        if (probe->printed) return G_SOURCE_REMOVE;
        if (probe->asking) return G_SOURCE_CONTINUE;
        probe->asking = true;
        shell::call_in_page("main", probe->body, [probe](std::optional<std::string> json) {
          probe->asking = false;
          if (!json || *json == "null" || probe->printed) return;
          probe->printed = true;
          std::string answer = *json;
          if (probe->label == "start-probe" && answer.size() > 1 && answer.back() == '}') {
            answer.pop_back();
            answer += std::string(answer.size() > 1 ? "," : "") + "\"native\":" + start_steps_json() + "}";
          }
          std::printf("%s %s\n", probe->label.c_str(), answer.c_str());
          std::fflush(stdout);
          probe->app->ops.exit(0);
        });
        return G_SOURCE_CONTINUE;
      },
      probe);
}

// QUORVANE_TEST_CAPTURE_PROBE=1: once main's page answers, asks it for the
// microphone and for the camera without automation (which would grant
// everything), prints "capture-probe <answers>" and ends the program.
void start_capture_probe(const shell::AppHandle& app) {
  if (!std::getenv("QUORVANE_TEST_CAPTURE_PROBE")) return;
  probe_main_page_once(app, "capture-probe",
                       "const out = {};"
                       "for (const [k, c] of [['audio', {audio: true}], ['video', {video: true}]]) {"
                       "  try { const s = await navigator.mediaDevices.getUserMedia(c); out[k] = 'granted';"
                       "        s.getTracks().forEach(t => t.stop()); }"
                       "  catch (e) { out[k] = 'refused: ' + e.name; }"
                       "}"
                       "return out;",
                       500);
}

// QUORVANE_TEST_START_PROBE=<script body>: once main's root has mounted,
// prints "start-probe <answer of the body>" and ends the program; the
// cold-start benchmark reads the page's own timeline this way.
void start_timeline_probe(const shell::AppHandle& app) {
  const char* body = std::getenv("QUORVANE_TEST_START_PROBE");
  if (!body) return;
  probe_main_page_once(app, "start-probe", body, 5);
}
#endif

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn, int& error) {
  pthread_attr_t attr;
  if ((error = pthread_attr_init(&attr)) != 0) return false;
  error = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  ThreadJob job{&fn};
  if (error == 0) error = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

const manifest::AppManifest& build_app_context_on_its_thread() {
  const manifest::AppManifest* context = nullptr;
  bool failed = false;
  int error = 0;
  std::function<void()> build = [&] {
    try {
      context = &manifest::app_manifest();
    } catch (...) {
      failed = true;
    }
  };
  if (!run_on_thread_with_stack(kContextStackBytes, build, error)) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(101);
  }
  if (failed || !context) {
    std::fprintf(stderr, "the generated application context panicked during creation\n");
    std::exit(101);
  }
  return *context;
}

int run_process_entry(int argc, char** argv) {
#ifdef QUORVANE_TEST_HOOKS
  g_start_steps.main_entered = epoch_ms();
#endif
  tune_allocator();
  // Answers the probe of a staged version, or replaces this process by a
  // newer staged one; before any thread.
  launcher::launcher_handover(argc, argv);
  // Before GTK and before any other thread: setenv is not thread-safe.
  prepare_graphics_env();
  instance::resolve_instance_launch(argc, argv);
  // A later launch forwards its command line to the owner and ends here.
  background::claim_single_instance_or_exit(argc, argv);

  Options options = read_options(argc, argv);
  gtk_init(nullptr, nullptr);
  platform::dialogs::install_program_message_presenter();
#ifdef QUORVANE_TEST_HOOKS
  g_start_steps.gtk_ready = epoch_ms();
  commands::transcription::apply_test_seams_from_environment();
#endif

  // The builder. The shell itself carries the opener (with its link-click
  // script), dialog, updater and notification plugins and the one web-view
  // permission policy: a microphone request from our own pages in our own
  // windows is granted, every other request gets no decision.
  shell::WebShellConfig config;
  config.automation = options.automation;
  config.setup = [arguments = options.arguments](const shell::AppHandle& app) {
#ifdef QUORVANE_TEST_HOOKS
    g_start_steps.setup_entered = epoch_ms();
#endif
    run_setup_application(app, arguments);
#ifdef QUORVANE_TEST_HOOKS
    g_start_steps.setup_done = epoch_ms();
    open_test_windows(app);
    start_capture_probe(app);
    start_timeline_probe(app);
#endif
  };
  config.invoke = dispatch_incoming_command;
  config.on_run_event = shutdown::handle_run_event;
  shell::AppHandle app = shell::create_web_app(std::move(config));
#ifdef QUORVANE_TEST_HOOKS
  g_start_steps.app_made = epoch_ms();
#endif
  background::set_second_launch_app(app);

  // The managed states, the close state last with the compositor flag.
  const bool tiling = commands::window::detect_hyprland().has_value();
  register_startup_states(app, tiling);

  build_app_context_on_its_thread();
  int code = shell::run_web_app(app);
  stop_native_core(app);
  background::flush_session_bus();
  return code;
}

}  // namespace quorvane_lib

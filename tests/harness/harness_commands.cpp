/*
 * Carries out the test-only commands that drive the headless program from outside, such as raising
 * window events, replacing the clock, engine or model source, and stopping a writer midway. A
 * command is matched by name in one chain of tests, and its branch settles the responder and
 * returns; an unmatched name falls through to a refusal at the end. The input reader counts a line
 * as outstanding until its responder is settled, so a branch must answer once on each path. Slow
 * work goes to a detached thread, which answers later.
 */
#include "harness_commands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/content/page_file_rewriter.h"
#include "commands/study/calendar_sources/fetch.h"
#include "commands/template/engine.h"
#include "commands/transcription/engine/engine.h"
#include "commands/transcription/engine/scripted.h"
#include "commands/transcription/model/model.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "headless_shell.h"
#include "diagnostics/fault.h"
#include "diagnostics/glib_bridge.h"
#include "diagnostics/log.h"
#include "platform/runtime/runtime.h"
#include "router/router.h"
#include "shutdown/restart.h"
#include "update/update.h"

namespace router = quorvane_lib::router;
namespace diagnostics = quorvane_lib::diagnostics;
namespace runtime = quorvane_lib::platform::runtime;
namespace shell = quorvane_lib::platform::shell;
using quorvane_lib::CommandError;
using nlohmann::json;

namespace qvharness {

namespace {

// A missing member and one of another type both give an empty string, so a caller that must tell
// them apart has to look at args itself, as the clock and temporary file commands do.
std::string text_member(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A fraction counts as absent too: 3.0 gives the fallback, 3 gives 3.
std::int64_t int_member(const json& object, const char* key, std::int64_t fallback = 0) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

namespace engine = quorvane_lib::commands::transcription::engine;

}  // namespace

// Runs on the main loop, except for harness_answer_dialog, which the reader thread calls directly
// to keep the answers in input order. Work that waits for something must therefore leave the
// calling thread.
void run_harness_command(const quorvane_lib::platform::shell::AppHandle& app, const std::string& name,
                         const std::string& args_json, std::shared_ptr<quorvane_lib::platform::shell::Responder> responder) {
  // Answered before the parse, so the text goes back unchanged and need not be an object.
  if (name == "harness_echo") {
    responder->resolve(args_json);
    return;
  }
  // With exceptions off, malformed text gives a discarded value, which is refused together with
  // values that are not objects.
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    router::settle(*responder, router::Refusal{"harness: arguments must be an object"});
    return;
  }
  if (name == "harness_answer_dialog") {
    queue_dialog_answer(args.dump());
    responder->resolve("null");
    return;
  }
  if (name == "harness_run_event") {
    std::string kind = text_member(args, "kind");
    shell::RunEvent event;
    if (kind == "close-requested") event.kind = shell::RunEventKind::CloseRequested;
    else if (kind == "destroyed") event.kind = shell::RunEventKind::Destroyed;
    else if (kind == "exit-requested") event.kind = shell::RunEventKind::ExitRequested;
    else if (kind == "exit") event.kind = shell::RunEventKind::Exit;
    else {
      router::settle(*responder, router::Refusal{"harness: unknown run event kind"});
      return;
    }
    // The members have separate fallbacks: no window means main, and no code leaves the event
    // without one, which an exit request then turns into exit code 0.
    event.window = args.contains("window") && args["window"].is_string() ? args["window"].get<std::string>() : "main";
    if (args.contains("code") && args["code"].is_number_integer()) event.code = args["code"].get<int>();
    // Answered first: the event may end the process.
    responder->resolve("null");
    raise_harness_run_event(app, event);
    return;
  }
  if (name == "harness_resize") {
    auto side = [&](const char* key) -> std::optional<std::uint32_t> {
      auto it = args.find(key);
      // Compared as 64 bits before narrowing: 4294967296 would otherwise wrap to 0. A negative
      // number is not unsigned and is refused as well.
      if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
      return it->get<std::uint32_t>();
    };
    auto width = side("width"), height = side("height");
    if (!width || !height) {
      router::settle(*responder, router::Refusal{"harness: width and height must be unsigned 32-bit integers"});
      return;
    }
    // Keeps the full size for later queries but raises the resize event with each side capped at
    // 2147483647.
    set_main_inner_size(app, *width, *height);
    responder->resolve("null");
    return;
  }
  if (name == "harness_restart_into_newer") {
    // Off the main thread, which must keep receiving the windows' answers.
    std::thread([app, responder] {
      auto restarted = quorvane_lib::shutdown::restart_into_newer_task(app);
      if (restarted) responder->resolve("null");
      else router::settle(*responder, std::move(restarted).error());
    }).detach();
    return;
  }
  if (name == "harness_update_pass") {
    // One background pass, answered when it has ended.
    std::thread([app, responder] {
      quorvane_lib::update::prepare_update_in_background(app);
      responder->resolve("null");
    }).detach();
    return;
  }
  if (name == "harness_window_scripts") {
    // An unknown or missing label gives an empty list, not a refusal.
    responder->resolve(json(window_scripts(text_member(args, "window"))).dump());
    return;
  }
  if (name == "harness_log") {
    auto level = diagnostics::parse_log_level(text_member(args, "level"));
    if (!level) {
      router::settle(*responder, router::Refusal{"harness: unknown level"});
      return;
    }
    diagnostics::write_log_line(*level, text_member(args, "target"), text_member(args, "message"));
    responder->resolve("null");
    return;
  }
  if (name == "harness_glib_log") {
    // Installed before the message is sent, so that the bridge is there to receive it.
    diagnostics::install_glib_log_bridge();
    if (!diagnostics::send_glib_log_for_test(text_member(args, "domain"), text_member(args, "level"),
                                            text_member(args, "message"))) {
      router::settle(*responder, router::Refusal{"harness: unknown level"});
      return;
    }
    responder->resolve("null");
    return;
  }
  if (name == "harness_fault") {
    auto rt = app->states.get<runtime::Runtime>();
    std::string message = text_member(args, "message");
    // A fault inside a blocking task: the pool logs it and answers shell.
    std::thread([rt, message, responder] {
      // The get() blocks until the pool has finished, hence the separate thread; the message is
      // copied because args ends with this call.
      auto joined = rt->spawn_blocking([message]() -> int { diagnostics::raise_internal_fault(message); }).get();
      if (joined) responder->resolve("null");
      else router::settle(*responder, std::move(joined).error());
    }).detach();
    return;
  }
  if (name == "harness_clock") {
    // {"nowMs":N} fixes now_millis at N; {"nowMs":null} gives the wall clock back.
    auto it = args.find("nowMs");
    // A missing member is refused rather than read as null, so a misspelt key does not quietly
    // give the wall clock back.
    if (it == args.end() || !(it->is_null() || it->is_number_integer())) {
      router::settle(*responder, router::Refusal{"harness: nowMs must be an integer or null"});
      return;
    }
    quorvane_lib::set_harness_clock(it->is_null() ? std::nullopt : std::optional<std::int64_t>(it->get<std::int64_t>()));
    responder->resolve("null");
    return;
  }
  if (name == "harness_calendar_ca") {
    // {"caFile":F}: later calendar feeds trust F's roots; "" the system's.
    quorvane_lib::commands::study::calendar_sources::set_test_calendar_ca_file(text_member(args, "caFile"));
    responder->resolve("null");
    return;
  }
  if (name == "harness_model_source") {
    // Members left out become an empty text or 0 bytes; nothing is refused here.
    quorvane_lib::commands::transcription::model::ModelSource source{
        text_member(args, "url"), static_cast<std::uint64_t>(int_member(args, "bytes")), text_member(args, "sha256")};
    quorvane_lib::commands::transcription::model::set_test_model_source(std::move(source), text_member(args, "caFile"));
    responder->resolve("null");
    return;
  }
  if (name == "harness_fake_engine") {
    // Returns before the reset and the installation below, so the engine in place stays the one
    // that is released.
    if (args.contains("release") && args["release"] == true) {
      engine::release_scripted_engine();
      responder->resolve("null");
      return;
    }
    // Reset first, so that a release given to an earlier script does not carry over to the next
    // engine. This happens even when the new script is then refused, in which case the engine in
    // place stays.
    engine::reset_scripted_release();
    if (args.contains("off") && args["off"] == true) {
      engine::set_test_engine({});
      responder->resolve("null");
      return;
    }
    auto run = engine::scripted_engine(args);
    if (!run) {
      router::settle(*responder, router::Refusal{"harness: text_b64 is not base64"});
      return;
    }
    engine::set_test_engine(std::move(*run));
    responder->resolve("null");
    return;
  }
  if (name == "harness_fake_engine_params") {
    responder->resolve(engine::scripted_engine_last_params().dump());
    return;
  }
  if (name == "harness_cancel_at_progress") {
    auto it = args.find("percent");
    // A percent that is missing, negative or fractional clears the setting.
    engine::set_test_cancel_at_progress(it != args.end() && it->is_number_unsigned()
                                            ? std::optional<std::uint32_t>(it->get<std::uint32_t>())
                                            : std::nullopt);
    responder->resolve("null");
    return;
  }
  if (name == "harness_hold_temporary_files") {
    // {"folder":F}: the next temporary file made whole in F is announced by
    // the event "harness://temporary-written" and its writer then stops for
    // good, as if the program died between the write and the rename; the
    // test kills the harness. With "within":true a folder below F counts
    // too, for writers that make their folder. {"folder":null} lets writers
    // go on.
    auto it = args.find("folder");
    if (it == args.end() || !(it->is_null() || it->is_string())) {
      router::settle(*responder, router::Refusal{"harness: folder must be a path or null"});
      return;
    }
    if (it->is_null()) {
      quorvane_lib::set_temporary_written_hook(nullptr);
      responder->resolve("null");
      return;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made canonical as far as it exists, so the folder may be created later. The hook resolves
    // the parent of the temporary file in the same way, because the two are compared as plain
    // paths.
    const fs::path folder = fs::weakly_canonical(it->get<std::string>(), ec);
    auto within_arg = args.find("within");
    const bool within = within_arg != args.end() && within_arg->is_boolean() && within_arg->get<bool>();
    quorvane_lib::set_temporary_written_hook([app, folder, within](const fs::path& temporary) {
      std::error_code ec;
      fs::path parent = fs::weakly_canonical(temporary.parent_path(), ec);
      // Climbs until it meets the folder or the root. With /v as the folder, a file in /v/a/b goes
      // from /v/a/b to /v/a to /v and is held; one in /w/a ends at / and its writer goes on.
      if (within)
        while (parent != folder && parent.has_relative_path()) parent = parent.parent_path();
      if (parent != folder) return;
      if (app->ops.emit)
        app->ops.emit(std::nullopt, "harness://temporary-written", json{{"path", temporary.string()}}.dump());
      static std::mutex never_mutex;
      static std::condition_variable never;
      std::unique_lock lock(never_mutex);
      // The predicate is false every time, so no wakeup ends the wait, and the writer keeps
      // whatever locks it holds. The event therefore has to go out before this point.
      never.wait(lock, [] { return false; });
    });
    responder->resolve("null");
    return;
  }
  if (name == "harness_hold_template_rows") {
    // The next template whose rows are written while the lock is held only
    // for them announces "harness://template-rows-written" before its
    // commit, then its writer stops for good; the test kills the harness.
    quorvane_lib::commands::templates::set_template_rows_written_hook([app] {
      if (app->ops.emit) app->ops.emit(std::nullopt, "harness://template-rows-written", "{}");
      static std::mutex never_mutex;
      static std::condition_variable never;
      std::unique_lock lock(never_mutex);
      never.wait(lock, [] { return false; });
    });
    responder->resolve("null");
    return;
  }
  if (name == "harness_schedule_page_file_rewrite") {
    quorvane_lib::commands::content::schedule_page_file_rewrite(text_member(args, "pageId"),
                                                                std::chrono::steady_clock::now());
    responder->resolve("null");
    return;
  }
  // Uses the same refusal text as an unknown name sent to the router, so a misspelt harness
  // command looks like any other unknown command.
  router::settle(*responder, router::Refusal{router::command_not_found(name)});
}

}  // namespace qvharness

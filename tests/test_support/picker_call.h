// Sends a picker command through the router with a recording presenter that
// answers `paths`; gives the request the chooser saw and the answer body.
#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/command_table.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/runtime.h"
#include "router/handlers.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"

namespace qvtest {

// Builds an App with just the state and hooks a picker command is given here, installs a presenter
// that answers at once with `paths`, and invokes the command from window "main" with an empty JSON
// object. Two promises carry the chooser request and the reply body back, and both are awaited
// before the presenter is cleared and the runtime shut down.
inline std::pair<quorvane_lib::platform::dialogs::PickerRequest, std::string> pick_through_router(
    const std::string& command_name, std::vector<std::filesystem::path> paths) {
  using namespace quorvane_lib;
  namespace dialogs = quorvane_lib::platform::dialogs;
  namespace shell = quorvane_lib::platform::shell;
  namespace runtime = quorvane_lib::platform::runtime;
  auto app = std::make_shared<shell::App>();
  auto rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});
  router::set_command_table(command_table());
  // No GTK loop turns here, so main-thread work runs inline on the thread that posts it.
  app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
  app->states.manage(std::make_shared<shutdown::Shutdown>(false));
  app->states.manage(rt);
  // A promise takes one value, so a command that opened a second chooser would throw here.
  std::promise<dialogs::PickerRequest> seen;
  dialogs::set_picker_presenter([&](const dialogs::PickerRequest& request, dialogs::PickerAnswer answer) {
    seen.set_value(request);
    answer(paths);
  });
  std::promise<std::string> reply;
  shell::IncomingCommand command;
  command.name = command_name;
  command.window = "main";
  command.payload = std::string("{}");
  command.responder = std::make_shared<shell::Responder>(
      [&](shell::Responder::Kind, std::string body) { reply.set_value(std::move(body)); });
  EXPECT_TRUE(router::invoke_handler(app, std::move(command)));
  // The presenter and the responder hold references to these locals, so the function must not
  // return before both have run.
  auto answer = reply.get_future().get();
  auto request = seen.get_future().get();
  dialogs::set_picker_presenter(nullptr);
  rt->shutdown();
  return {request, answer};
}

}  // namespace qvtest

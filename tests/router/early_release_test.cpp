// A command marked to give its admission back before answering has no work
// counted when its answer goes out; others are still counted then.
#include <gtest/gtest.h>

#include <future>

#include "lib/command_table.h"
#include "platform/runtime/runtime.h"
#include "router/handlers.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"

using namespace quorvane_lib;
using namespace quorvane_lib::router;
namespace shell = quorvane_lib::platform::shell;
namespace runtime = quorvane_lib::platform::runtime;

namespace {

// The in-flight count seen by the responder at the moment of answering.
std::uint64_t in_flight_at_answer(bool release_early) {
  auto app = std::make_shared<shell::App>();
  auto state = std::make_shared<shutdown::Shutdown>(false);
  auto rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});
  app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
  app->states.manage(state);
  app->states.manage(rt);
  set_command_table(command_table());
  set_test_handler("search_everything", [](Call&) -> Answer { return Answer::json("[]"); }, release_early);
  std::promise<std::uint64_t> seen;
  shell::IncomingCommand command;
  command.name = "search_everything";
  command.window = "main";
  command.payload = std::string(R"({"query":"x"})");
  command.responder = std::make_shared<shell::Responder>([&](shell::Responder::Kind, std::string) {
    std::lock_guard lock(state->mutex);
    seen.set_value(state->fields.in_flight);
  });
  invoke_handler(app, std::move(command));
  auto count = seen.get_future().get();
  clear_test_handlers();
  rt->shutdown();
  return count;
}

TEST(Router, EarlyReleaseGivesTheAdmissionBackBeforeTheAnswer) {
  EXPECT_EQ(in_flight_at_answer(true), 0u);
  EXPECT_EQ(in_flight_at_answer(false), 1u);
}

}  // namespace

/*
 * Checks the start-up helpers: running a callable on a thread with a chosen stack size, building
 * the app context on such a thread, recognising a hidden launch, and registering the states the
 * app starts with. The thread tests pass locals into the callable by reference and read them after
 * the call, so they depend on the join inside it. The last test registers the states on a fresh
 * app for both values of the compositor flag and reads them back by type.
 */
#include "lib/entry.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "lib/setup.h"

namespace {

TEST(Entry, ContextThreadHasAnEightMebibyteStackAndIsJoined) {
  std::size_t stack = 0;
  bool ran = false;
  int error = -1;
  // A failed ASSERT in the lambda leaves just the lambda, so ran stays false and the check after
  // the join still fails the test.
  ASSERT_TRUE(quorvane_lib::run_on_thread_with_stack(quorvane_lib::kContextStackBytes, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran = true;
  }, error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(ran);  // joined before the call returned
  // A lower bound, 8 × 1024 × 1024 = 8388608, so a stack rounded up by the system passes too.
  EXPECT_GE(stack, std::size_t{8388608});
}

TEST(Entry, ThreadThatCannotStartReportsItsError) {
  // Starts at the success value, so a non-zero result must have been written by the call; the test
  // above starts at -1 for the opposite reason.
  int error = 0;
  // A stack below the minimum is refused.
  EXPECT_FALSE(quorvane_lib::run_on_thread_with_stack(1, [] {}, error));
  EXPECT_NE(error, 0);
}

TEST(Entry, ContextIsBuiltOnItsThread) {
  const auto& context = quorvane_lib::build_app_context_on_its_thread();
  EXPECT_EQ(context.package.identifier, "app.quorvane.desktop");
}

TEST(Setup, HiddenOnlyOnAnExactArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool hidden;
  };
  // The whole argument must match, case included, at whatever position: a prefix, a suffix, "=1"
  // or a trailing blank makes it a different argument.
  const std::vector<Case> cases = {
      {{"--hidden"}, true},     {{"a", "--hidden", "b"}, true}, {{"x--hidden"}, false},
      {{"--hidden=1"}, false},  {{"--Hidden"}, false},          {{"--hidden "}, false},
      {{}, false},              {{"-hidden"}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make a trailing blank or an empty list visible in the failure text.
    for (auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(quorvane_lib::is_hidden_launch(c.arguments), c.hidden) << shown;
  }
}

}  // namespace

#include "commands/pdf/deleted_pages.h"
#include "commands/transcription/transcriber.h"
#include "data_location/move.h"
#include "export/cache/cache.h"
#include "platform/runtime/runtime.h"
#include "shutdown/state/shutdown.h"
#include "update/pending_update.h"

namespace {

TEST(Entry, StartupStatesStartEmptyWithTheCompositorFlag) {
  for (bool tiling : {false, true}) {
    auto app = std::make_shared<quorvane_lib::platform::shell::App>();
    quorvane_lib::register_startup_states(app, tiling);
    auto cache = app->states.get<quorvane_lib::export_::cache::ExportCache>();
    auto deleted = app->states.get<quorvane_lib::commands::pdf::DeletedPdfPages>();
    auto transcriber = app->states.get<quorvane_lib::commands::transcription::Transcriber>();
    auto update = app->states.get<quorvane_lib::update::PendingUpdate>();
    auto move = app->states.get<quorvane_lib::data_location::PendingDataFolder>();
    auto shutdown = app->states.get<quorvane_lib::shutdown::Shutdown>();
    ASSERT_TRUE(cache && deleted && transcriber && update && move && shutdown);
    EXPECT_TRUE(cache->entries.empty());
    EXPECT_TRUE(deleted->pages.lock()->operator*().empty());
    EXPECT_FALSE(transcriber->job.lock()->operator*().has_value());
    // The named result keeps the lock until the end of the pass. The first dereference below
    // reaches the guard, the second the optional it protects.
    auto slot = update->slot.lock();
    ASSERT_TRUE(slot);
    EXPECT_FALSE((**slot).has_value());
    EXPECT_FALSE(update->installing.load());
    auto choice = move->choice.lock();
    ASSERT_TRUE(choice);
    EXPECT_FALSE((**choice).has_value());
    EXPECT_EQ(shutdown->fields.tiling_compositor, tiling);
    EXPECT_FALSE(shutdown->fields.closing || shutdown->fields.closed || shutdown->fields.exit_allowed);
    app->states.get<quorvane_lib::platform::runtime::Runtime>()->shutdown();
  }
}

}  // namespace

/*
 * Drives the settings commands and the window helpers against a real database in a temporary
 * folder. set() sends set_setting through the router and waits for the answer, while stored()
 * reads the row back directly. The hooks for error-report consent, launch at login and
 * retranslation are replaced by recorders that write to `calls`. Comparing the answer, the row and
 * the recorded calls shows whether a side effect comes before the write, after it or in spite of
 * its failure.
 */
#include "commands/settings/settings.h"

#include <gtest/gtest.h>

#include <future>

#include "db/start.h"
#include "lib/command_table.h"
#include "platform/runtime/runtime.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib;
namespace settings = quorvane_lib::commands::settings;
namespace shell = quorvane_lib::platform::shell;
namespace runtime = quorvane_lib::platform::runtime;

namespace {

struct SettingsFixture : ::testing::Test {
  qvtest::TempDir tmp;
  std::shared_ptr<db::Database> database;
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<runtime::Runtime> rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});
  // The hooks append here while set() waits; the tests read it after set() has returned.
  std::vector<std::string> calls;

  void SetUp() override {
    router::set_command_table(command_table());
    auto opened = db::open_database_at_start(tmp.path());
    // A fatal failure here skips the test body but not TearDown, which for that reason does not
    // touch the database.
    ASSERT_TRUE(opened);
    database = std::move(opened).value();
    app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
    app->states.manage(database);
    app->states.manage(rt);
    app->states.manage(std::make_shared<shutdown::Shutdown>(false));
    // The login hook records the request and then fails each time, so that path can only be tested
    // as a failure. The lambdas hold `this` and must be removed before the fixture goes away.
    settings::set_settings_hooks_for_test({
        [this](bool on) { calls.push_back(std::string("consent:") + (on ? "on" : "off")); },
        [this](bool on) -> Result<void> {
          calls.push_back(std::string("login:") + (on ? "on" : "off"));
          return CommandError::io("autostart entry cannot be written");
        },
        [this] { calls.push_back("retranslate"); },
    });
  }
  // Hooks and interface language belong to the process, not to the fixture. Without the reset, the
  // language test would leave French behind for later tests.
  void TearDown() override {
    settings::set_settings_hooks_for_test({});
    rt->shutdown();
    set_ui_language(UiLanguage::English);
  }

  // Key and value are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes. The body is returned for success and refusal alike.
  std::string set(const std::string& key, const std::string& value) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    shell::IncomingCommand command;
    command.name = "set_setting";
    command.window = "main";
    command.payload = "{\"key\":\"" + key + "\",\"value\":\"" + value + "\"}";
    command.responder = std::make_shared<shell::Responder>(
        [promise](shell::Responder::Kind, std::string body) { promise->set_value(std::move(body)); });
    router::invoke_handler(app, std::move(command));
    return future.get();
  }

  // Gives no value when the key has no row. The guard holds the database until the return, so a
  // test that locks it must let go before calling this.
  std::optional<std::string> stored(const std::string& key) {
    auto guard = db::lock_database(*database);
    return settings::read_global_setting(guard.value()->get(), key).value();
  }
};

// The missing row shows that the hook is asked before anything is written and that its failure
// ends the command.
TEST_F(SettingsFixture, LaunchAtLoginFailureStoresNothing) {
  EXPECT_EQ(set("session.launchAtLogin", "true"),
            R"({"code":"io","message":"filesystem error: autostart entry cannot be written"})");
  EXPECT_EQ(stored("session.launchAtLogin"), std::nullopt);
  EXPECT_EQ(calls, std::vector<std::string>{"login:on"});
}

TEST_F(SettingsFixture, ConsentChangesEvenWhenTheWriteFails) {
  {
    // The trigger makes each insert into settings fail. The block gives the lock back before set()
    // needs the database.
    auto guard = db::lock_database(*database);
    sqlite3_exec(guard.value()->get(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;", nullptr,
                 nullptr, nullptr);
  }
  EXPECT_EQ(set("errorReports.enabled", "false"), R"({"code":"database","message":"database error: refused"})");
  EXPECT_EQ(calls, std::vector<std::string>{"consent:off"});
}

TEST_F(SettingsFixture, LanguageTakesEffectAfterTheWrite) {
  EXPECT_EQ(set("language", "fr"), "null");
  EXPECT_EQ(current_ui_language(), UiLanguage::French);
  EXPECT_EQ(calls, std::vector<std::string>{"retranslate"});
  EXPECT_EQ(stored("language"), "fr");
}

TEST(WindowSize, ParsedFromItsText) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Spaces around the numbers and a leading plus are accepted, and both limits, 200 and 32768, are
  // in range. The multiplication sign is not taken for an x. Its literal is split because the hex
  // escape would otherwise swallow the digits of 800.
  const std::pair<const char*, Size> cases[] = {
      {"1280x800", std::pair(1280u, 800u)}, {" 1280 x 800 ", std::pair(1280u, 800u)},
      {"+1280x+800", std::pair(1280u, 800u)}, {"200x32768", std::pair(200u, 32768u)},
      {"150x800", std::nullopt},            {"1280x", std::nullopt},
      {"1280x800x2", std::nullopt},         {"1280\xC3\x97" "800", std::nullopt},
      {"-1280x800", std::nullopt},          {"1280x32769", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(settings::parse_window_size(text), want) << text;
}

TEST_F(SettingsFixture, WindowSizeIsSavedOnlyInRangeAndKeepsItsRow) {
  // A width of 199 is one below the limit: the call succeeds but stores nothing.
  ASSERT_TRUE(settings::save_window_size(*database, 199, 800));
  EXPECT_EQ(stored("window.size"), std::nullopt);
  ASSERT_TRUE(settings::save_window_size(*database, 32768, 200));
  EXPECT_EQ(stored("window.size"), "32768x200");
  auto id = [&] {
    auto guard = db::lock_database(*database);
    return db::query_one_sql<db::TextColumn>(guard.value()->get(), "SELECT id FROM settings WHERE key = 'window.size'",
                                             db::NoParams{})
        .value();
  };
  std::string first = id();
  ASSERT_TRUE(settings::save_window_size(*database, 1280, 800));
  // The same id means the second save updated the row; deleting and inserting again would have
  // changed it.
  EXPECT_EQ(id(), first);
  EXPECT_EQ(settings::read_window_size(*database).value(), std::pair(1280u, 800u));
}

TEST_F(SettingsFixture, FloatingIsOffOnlyForFalse) {
  // The comparison is exact: "False" and "0" leave floating on, as does a missing row.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"False", true}, {"0", true}, {"false", false}, {"true", true}};
  for (const auto& [value, want] : cases) {
    {
      auto guard = db::lock_database(*database);
      sqlite3* h = guard.value()->get();
      // Each case starts without a row, and the one with no value leaves it so.
      sqlite3_exec(h, "DELETE FROM settings WHERE key = 'window.floatOnTilingCompositor'", nullptr, nullptr, nullptr);
      if (value) ASSERT_TRUE(settings::write_global_setting(h, "window.floatOnTilingCompositor", *value));
    }
    EXPECT_EQ(settings::read_float_on_tiling_compositor(*database).value(), want) << value.value_or("absent");
  }
}

}  // namespace

/*
 * Sends commands through the router by name and checks the text that comes back together with the
 * shutdown state's count of work in flight. Each test builds a Fixture, replaces the handlers it
 * needs, and calls send(), whose future is filled by the command's responder. The command table
 * and the test handlers are shared by the whole process, so the fixture sets the first and clears
 * the second. Counts that may fall only after the answer is out are polled, not read once.
 */
#include "router/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "lib/command_table.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "router/handlers.h"
#include "shutdown/state/shutdown.h"
#include "test_support/eventually.h"

using namespace quorvane_lib;
using namespace quorvane_lib::router;
namespace shell = quorvane_lib::platform::shell;
namespace runtime = quorvane_lib::platform::runtime;

namespace {

struct Reply {
  shell::Responder::Kind kind;
  std::string body;
};

// An app of its own for each test, with a shutdown state and a runtime managed in it. The tests
// keep direct pointers to both, so they can set the closing flags or stop the runtime behind the
// router's back.
struct Fixture {
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<shutdown::Shutdown> state = std::make_shared<shutdown::Shutdown>(false);
  std::shared_ptr<runtime::Runtime> rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});

  Fixture() {
    set_command_table(command_table());
    // There is no main loop in these tests, so work meant for the main thread runs at once on the
    // calling thread.
    app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
    app->states.manage(state);
    app->states.manage(rt);
  }
  // Handlers are cleared first, so the next test starts from the real ones. The shutdown can be
  // the second for this runtime, because one test stops it itself.
  ~Fixture() {
    clear_test_handlers();
    rt->shutdown();
  }

  // Sends one command; `handled` tells what the router reported.
  std::future<Reply> send(const std::string& name, std::string args = "{}", bool* handled = nullptr) {
    // The responder is copied into a std::function, which needs a copyable callable, and a promise
    // can only be moved; hence the shared pointer. It also keeps the promise alive when the answer
    // comes after send() has returned. A second answer to the same command would throw from
    // set_value.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    shell::IncomingCommand command;
    command.name = name;
    command.window = "main";
    command.payload = std::move(args);
    command.responder = std::make_shared<shell::Responder>(
        [promise](shell::Responder::Kind kind, std::string body) { promise->set_value({kind, std::move(body)}); });
    bool h = invoke_handler(app, std::move(command));
    if (handled) *handled = h;
    return future;
  }

  std::uint64_t in_flight() {
    std::lock_guard lock(state->mutex);
    return state->fields.in_flight;
  }
};

// Gives a marker for an answer of another kind, so a command that wrongly succeeds fails the
// comparison instead of matching by its body.
std::string reject_text(const Reply& r) { return r.kind == shell::Responder::Kind::Reject ? r.body : "<not rejected>"; }

}  // namespace

// Both handlers throw a runtime_error, but the answers differ: for get_settings the text "boom" is
// left out, while for list_pages "bang" follows "task panicked:".
TEST(Router, FaultsInHandlersAndBodiesAnswerTheShellError) {
  Fixture f;
  set_test_handler("get_settings", [](Call&) -> Answer { throw std::runtime_error("boom"); });
  set_test_handler("list_pages", [](Call&) -> Answer { throw std::runtime_error("bang"); });
  EXPECT_EQ(reject_text(f.send("get_settings").get()),
            R"({"code":"shell","message":"shell error: the command handler panicked"})");
  EXPECT_EQ(reject_text(f.send("list_pages", R"({"workspaceId":"w"})").get()),
            R"({"code":"shell","message":"shell error: task panicked: bang"})");
  // The admission of the failed task was released.
  EXPECT_TRUE(qvtest::eventually([&] { return f.in_flight() == 0; })) << f.in_flight();
}

TEST(Router, OnlyTheClosedFlagRefusesAndEveryNameIsRefusedThen) {
  Fixture f;
  bool handled = false;
  // An unknown name is reported as not handled while the application is open. Its future is not
  // waited for, since only the report matters here.
  f.send("no_such_command", "{}", &handled);
  EXPECT_FALSE(handled);

  {
    std::lock_guard lock(f.state->mutex);
    f.state->fields.closing = true;
  }
  // Windows still saving may call anything.
  EXPECT_EQ(f.send("resolve_language", R"({"setting":"en"})").get().body, "\"en\"");

  {
    std::lock_guard lock(f.state->mutex);
    f.state->fields.closed = true;
  }
  // The empty arguments would not do for get_page, which takes a pageId, yet the answer is the
  // refusal: the closed flag is looked at before arguments. The unknown name, unhandled above, now
  // counts as handled and is refused like the others.
  for (std::string name : {"resolve_language", "get_page", "change_data_folder", "no_such_command"}) {
    Reply r = f.send(name, "{}", &handled).get();
    EXPECT_TRUE(handled) << name;
    EXPECT_EQ(reject_text(r), "\"the application is closing\"") << name;
  }
  EXPECT_EQ(f.in_flight(), 0u);
}

TEST(Router, AdmittedWorkIsCountedUntilItsAnswerAndA0IsNot) {
  Fixture f;
  // Static variables can be used by the handlers without a capture. Each handler counts itself as
  // running and then blocks, which holds both commands in the middle of their work while the count
  // is read.
  static std::promise<void> release_a, release_a0;
  static std::shared_future<void> go_a = release_a.get_future().share(), go_a0 = release_a0.get_future().share();
  static std::atomic<int> running{0};
  set_test_handler("get_page", [](Call&) -> Answer {
                      ++running;
                      go_a.wait();
                      return Answer::json("1");
                    });
  set_test_handler("install_update", [](Call&) -> Answer {
                      ++running;
                      go_a0.wait();
                      return Answer::json("2");
                    });
  auto a = f.send("get_page", R"({"pageId":"p"})");
  auto a0 = f.send("install_update");
  // Both bodies run, so both were admitted or not by now.
  ASSERT_TRUE(qvtest::eventually([] { return running == 2; }));
  EXPECT_EQ(f.in_flight(), 1u);  // only the admitted one
  release_a0.set_value();
  EXPECT_EQ(a0.get().body, "2");
  // The answer of install_update leaves the count at 1, so it neither took a unit nor gives back
  // the one held by get_page.
  EXPECT_EQ(f.in_flight(), 1u);
  release_a.set_value();
  EXPECT_EQ(a.get().body, "1");
  EXPECT_TRUE(qvtest::eventually([&] { return f.in_flight() == 0; })) << f.in_flight();
}

// With the runtime stopped before the send, the body cannot run. The router still has to answer,
// or get() would wait forever.
TEST(Router, ATaskDroppedUnrunAnswersAndGivesItsReservationBack) {
  Fixture f;
  f.rt->shutdown();
  Reply r = f.send("get_page", R"({"pageId":"p"})").get();
  EXPECT_EQ(reject_text(r), R"({"code":"shell","message":"shell error: task cancelled"})");
  EXPECT_EQ(f.in_flight(), 0u);
  std::lock_guard lock(f.state->mutex);
  // The entry stays in the map with a count of 0; at() would throw if it had been erased.
  EXPECT_EQ(f.state->fields.admissions.at("main").at("get_page"), 0u);
}

TEST(Router, ArgumentsAndStateRefusals) {
  Fixture f;
  // No state of this type is ever managed, so the lookup in the handler fails and its error
  // becomes the answer.
  struct Unregistered {};
  set_test_handler("get_settings", [](Call& call) -> Answer {
                      auto s = call.state<Unregistered>("database");
                      if (!s) return std::move(s).error();
                      return Answer::null();
                    });
  set_test_handler("get_grade", [](Call& call) -> Answer {
                      auto id = read_arg<std::uint32_t>(call, "gradeId");
                      if (!id) return std::move(id).error();
                      return Answer::json(std::to_string(*id));
                    });
  set_test_handler("acknowledge_close", [](Call& call) -> Answer {
                      // Two layers: the outer value tells whether reading worked, the inner
                      // optional whether a number was given. A missing key and an explicit null
                      // both end as "null".
                      auto error = read_optional_arg<std::int64_t>(call, "error");
                      if (!error) return std::move(error).error();
                      return Answer::json(*error ? std::to_string(**error) : "null");
                    });
  EXPECT_EQ(reject_text(f.send("get_settings").get()),
            "\"state not managed for field `database` on command `get_settings`. Register this state before using "
            "this command\"");

  struct Case {
    std::string name, args, expected;
  };
  // The opening quote is added by each case, because the whole refusal is one JSON string. Quotes
  // inside the message are therefore escaped in the body, as around the 7 in the string case.
  std::string g = "invalid args `gradeId` for command `get_grade`: ";
  // Arguments are checked as a whole: a bad `note` is refused although the handler reads only
  // `gradeId`. Parsing stops at the first fault, so with the comma missing after 7 the bad escape
  // behind it is not reached and `gradeId` is named.
  std::vector<Case> cases = {
      {"get_grade", R"({"gradeId":7})", "7"},
      {"get_grade", R"({"gradeId":-1})", "\"" + g + "invalid value: integer `-1`, expected u32\""},
      {"get_grade", R"({"gradeId":1.5})", "\"" + g + "invalid type: floating point `1.5`, expected u32\""},
      {"get_grade", R"({"gradeId":"7"})", "\"" + g + "invalid type: string \\\"7\\\", expected u32\""},
      {"get_grade", R"({"gradeId":7,"gradeId":7})", "\"" + g + "duplicate field `gradeId`\""},
      {"get_grade", R"({"gradeId":7)", "\"" + g + "EOF while parsing an object\""},
      // a fault inside a value is refused under the key that holds it
      {"get_grade", R"({"gradeId":"\udc00"})", "\"" + g + "lone leading surrogate in hex escape\""},
      {"get_grade", R"({"note":["a", "\udc00"],"gradeId":7})",
       "\"invalid args `note` for command `get_grade`: lone leading surrogate in hex escape\""},
      {"get_grade", "{\"gradeId\":7,\"note\":\"caf\xe9\"}",
       "\"invalid args `note` for command `get_grade`: invalid unicode code point\""},
      {"get_grade", R"({"note":"\udc00",)",
       "\"invalid args `note` for command `get_grade`: lone leading surrogate in hex escape\""},
      {"get_grade", R"({"gradeId":7 "note":"\udc00"})", "\"" + g + "expected `,` or `}`\""},
      {"get_grade", R"([7])", "\"" + g + "command get_grade missing required key gradeId\""},
      {"acknowledge_close", R"({"error":null})", "null"},
      {"acknowledge_close", R"({})", "null"},
      {"acknowledge_close", R"({"error":5})", "5"},
  };
  for (auto& c : cases) {
    // Only the body is compared, so answers such as 7 and refusals can share one table.
    Reply r = f.send(c.name, c.args).get();
    EXPECT_EQ(r.body, c.expected) << c.name << " " << c.args;
  }
}

// A table built without handlers (which the real table cannot be): each
// command, in either mode, answers the shell error instead of crashing.
TEST(Router, ACommandWithoutHandlerAnswersTheShellError) {
  Fixture f;
  // Copies the real table and empties every `run`, so names and modes stay as they are. Static
  // storage keeps the table valid after the test ends.
  static const auto bare = [] {
    std::array<CommandSpec, kCommandCount> table;
    std::copy(command_table().begin(), command_table().end(), table.begin());
    for (CommandSpec& spec : table) spec.run = {};
    return table;
  }();
  set_command_table(bare);
  // Declared after the fixture, so it is destroyed first and puts the real table back before the
  // fixture is torn down.
  struct Restore {
    ~Restore() { set_command_table(command_table()); }
  } restore;
  for (auto [name, args] : {std::pair{"create_study_tag", R"({"workspaceId":"w","name":"n"})"},
                            std::pair{"list_pages", R"({"workspaceId":"w"})"}})
    EXPECT_EQ(reject_text(f.send(name, args).get()),
              R"({"code":"shell","message":"shell error: the command has no handler"})")
        << name;
  EXPECT_TRUE(qvtest::eventually([&] { return f.in_flight() == 0; })) << f.in_flight();
}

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
  ASSERT_TRUE(quorvane_lib::run_on_thread_with_stack(quorvane_lib::kContextStackBytes, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran = true;
  }, error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(ran);  // joined before the call returned
  EXPECT_GE(stack, std::size_t{8388608});
}

TEST(Entry, ThreadThatCannotStartReportsItsError) {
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
  const std::vector<Case> cases = {
      {{"--hidden"}, true},     {{"a", "--hidden", "b"}, true}, {{"x--hidden"}, false},
      {{"--hidden=1"}, false},  {{"--Hidden"}, false},          {{"--hidden "}, false},
      {{}, false},              {{"-hidden"}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(quorvane_lib::is_hidden_launch(c.arguments), c.hidden) << shown;
  }
}

}  // namespace

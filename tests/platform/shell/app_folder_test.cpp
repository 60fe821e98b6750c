/*
 * Checks that the application's data folder is derived from XDG_DATA_HOME and HOME: an absolute
 * data home wins, a relative, empty or unset one falls back to .local/share below HOME, and with
 * neither variable set no folder is returned.
 */
#include <gtest/gtest.h>

#include "core/i18n.h"
#include "platform/shell/shell.h"

using namespace quorvane_lib;
using platform::shell::resolve_app_folder;
namespace fs = std::filesystem;

TEST(ApplicationFolder, FromTheEnvironment) {
  struct Case {
    const char* data_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/app.quorvane.desktop"},
      {nullptr, "/home/u", "/home/u/.local/share/app.quorvane.desktop"},
      {"relative", "/home/u", "/home/u/.local/share/app.quorvane.desktop"},
      {"", "/home/u", "/home/u/.local/share/app.quorvane.desktop"},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Answers from the case alone, so the variables of the machine running the test cannot change
    // the result.
    EnvLookup env = [&](const char* name) -> const char* {
      if (std::string_view(name) == "XDG_DATA_HOME") return c.data_home;
      if (std::string_view(name) == "HOME") return c.home;
      return nullptr;
    };
    auto folder = resolve_app_folder(env);
    if (c.expected) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(folder.value(), fs::path(c.expected));
    } else {
      EXPECT_FALSE(folder);
    }
  }
}

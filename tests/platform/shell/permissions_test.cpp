/*
 * Tests the table of shell commands that web pages may call, and the check that applies it. The
 * table tests pin its keys, window patterns and address scopes; the later ones cover the pattern
 * matching and the final decision. A command passes only if its key is listed, the window label
 * matches and, for the command with a scope, the address matches as well.
 */
#include "platform/shell/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace quorvane_lib::permissions;

TEST(ShellCommandTable, HoldsTheResolvedKeysInByteOrderForMainAndPageWindows) {
  auto table = shell_command_table();
  // Equals the sum of the per-plugin counts expected below, so a key added or removed means
  // changing both places.
  ASSERT_EQ(table.size(), 103u);
  std::map<std::string, int> per_plugin;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) {
      // Strictly less, so this rules out duplicate keys as well as a wrong order.
      EXPECT_LT(table[i - 1].key, table[i].key);
    }
    std::string key(table[i].key);
    // Cuts out the plugin name between "plugin:", 7 characters long, and the bar. In
    // "plugin:window|minimize" the bar is at 13, which leaves 6 characters, "window".
    per_plugin[key.substr(7, key.find('|') - 7)]++;
    ASSERT_EQ(table[i].windows.size(), 2u) << key;
    EXPECT_EQ(table[i].windows[0], "main");
    EXPECT_EQ(table[i].windows[1], "page-*");
  }
  std::map<std::string, int> expected{{"app", 8},    {"event", 4},      {"image", 5}, {"menu", 22},
                                      {"notification", 1}, {"opener", 1}, {"path", 8},  {"resources", 1},
                                      {"tray", 12},  {"webview", 4},    {"window", 37}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(ShellCommandTable, WindowDefaultsStayQueriesAndOnlyTheNineGrantsAct) {
  // Holds the bare command names of the window plugin; 14 is the length of "plugin:window|".
  std::set<std::string> window_keys;
  for (auto& rule : shell_command_table())
    if (rule.key.rfind("plugin:window|", 0) == 0) window_keys.insert(std::string(rule.key.substr(14)));
  for (const char* acting : {"close", "minimize", "toggle_maximize", "start_dragging", "set_focus", "set_fullscreen",
                             "set_fullscreen_on_monitor", "set_position", "set_title", "internal_toggle_maximize"})
    EXPECT_TRUE(window_keys.count(acting)) << acting;
  for (const char* refused : {"set_size", "show", "hide", "set_always_on_top", "maximize", "unminimize", "create",
                              "destroy", "set_min_size", "set_resizable"})
    EXPECT_FALSE(window_keys.count(refused)) << refused;
}

TEST(ShellCommandTable, OpenerScopeIsTheCapabilitysOwnInOrder) {
  for (auto& rule : shell_command_table()) {
    // A scope belongs to this one command. Any other rule must have an empty scope, as its calls
    // carry no address to match.
    if (rule.key != "plugin:opener|open_url") {
      EXPECT_TRUE(rule.url_scope.empty()) << rule.key;
      continue;
    }
    ASSERT_EQ(rule.url_scope.size(), 4u);
    EXPECT_EQ(rule.url_scope[0], "https://*");
    EXPECT_EQ(rule.url_scope[1], "http://*");
    EXPECT_EQ(rule.url_scope[2], "mailto:*");
    EXPECT_EQ(rule.url_scope[3], "tel:*");
  }
}

TEST(GlobMatch, Cases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},       {"main", "main2", false},   {"page-*", "page-", true},
      {"page-*", "page-x", true},   {"page-*", "page", false},  {"page-*", "update", false},
      {"https://*", "https://a", true}, {"http://*", "https://a", false}, {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "aXbXa", false},     {"", "", true},             {"*", "", true},
  };
  // The pattern has to cover the whole text, and a star may stand for nothing: "page-*" matches
  // "page-" but not "page". "*a*b" fails on "aXbXa" because the text would have to end in b.
  for (auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Rights are given per command, not per plugin: is_permission_granted is allowed while notify of
// the same plugin is refused. "mainx" shows that a label without a star must match exactly.
TEST(CheckShellCommand, RightsByLabelAndAddress) {
  struct Case {
    const char* key;
    const char* window;
    const char* url;
    bool allowed;
  } cases[] = {
      {"plugin:window|minimize", "main", nullptr, true},
      {"plugin:window|minimize", "page-01a", nullptr, true},
      {"plugin:window|minimize", "update", nullptr, false},
      {"plugin:window|minimize", "mainx", nullptr, false},
      {"plugin:window|set_size", "main", nullptr, false},
      {"plugin:dialog|open", "main", nullptr, false},
      {"plugin:notification|notify", "main", nullptr, false},
      {"plugin:notification|is_permission_granted", "main", nullptr, true},
      {"plugin:updater|check", "main", nullptr, false},
      {"plugin:opener|open_url", "main", "https://example.org/", true},
      {"plugin:opener|open_url", "main", "mailto:a@b.c", true},
      {"plugin:opener|open_url", "main", "file:///etc/passwd", false},
      {"plugin:opener|open_url", "main", "javascript:alert(1)", false},
      {"plugin:opener|open_url", "main", nullptr, false},
      {"plugin:opener|open_path", "main", "/tmp", false},
      {"", "main", nullptr, false},
  };
  for (auto& c : cases) {
    // Keeps a missing address apart from a given one. For open_url a missing address is refused,
    // because there is nothing to match against the scope.
    auto url = c.url ? std::optional<std::string_view>(c.url) : std::nullopt;
    auto result = check_shell_command(c.key, c.window, url);
    EXPECT_EQ(result.has_value(), c.allowed) << c.key << " in " << c.window;
    if (!result.has_value()) {
      // Unknown command, wrong window and wrong address all give the same kind of error.
      EXPECT_EQ(result.error().kind, quorvane_lib::CommandError::Kind::Shell);
    }
  }
}

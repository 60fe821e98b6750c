/*
 * Checks the helpers that find this process's windows in Hyprland's text reply, those that build
 * its requests, and the detection of a running Hyprland. The replies are fixed texts and the
 * environment is passed in as a function, so no compositor is needed.
 */
#include "commands/window/hyprland.h"

#include <gtest/gtest.h>

namespace window = quorvane_lib::commands::window;

namespace {

// Process 42 owns the first and third windows. The last block carries its pid too but is not a
// window, so it must not be listed.
constexpr const char* kReply =
    "Window 5a1f -> quorvane:\n\tmapped: 1\n\tsize: 1366,740\n\tpid: 42\n\n"
    "Window 77aa -> other:\n\tsize: 10,10\n\tpid: 7\n\n"
    "Window 6b2c -> quorvane:\n\tsize: 640,480\n\tpid: 42\n\n"
    "Monitor 0 -> not a window:\n\tpid: 42\n";

TEST(HyprlandReply, OwnWindowsInListingOrder) {
  EXPECT_EQ(window::own_window_addresses(kReply, 42), (std::vector<std::string>{"5a1f", "6b2c"}));
  EXPECT_EQ(window::own_window_addresses(kReply, 7), (std::vector<std::string>{"77aa"}));
  // "pid: 4" must not match "pid: 42".
  EXPECT_TRUE(window::own_window_addresses(kReply, 4).empty());
  EXPECT_TRUE(window::own_window_addresses("", 42).empty());
}

TEST(HyprlandReply, SizeOfTheFirstOwnWindow) {
  // A size needs two numbers with a comma between them; a space after the comma is fine. No size
  // line, an x as separator or a number too large to hold gives no value.
  struct Case {
    const char* reply;
    std::optional<window::PixelSize> size;
  } cases[] = {
      {kReply, window::PixelSize{1366, 740}},
      {"Window a -> x:\n\tpid: 42\n", std::nullopt},
      {"Window a -> x:\n\tsize: 12x4\n\tpid: 42\n", std::nullopt},
      {"Window a -> x:\n\tsize: 99999999999,4\n\tpid: 42\n", std::nullopt},
      {"Window a -> x:\n\tsize: 200, 300\n\tpid: 42\n", window::PixelSize{200, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(window::own_window_size(c.reply, 42), c.size) << c.reply;
}

TEST(HyprlandRequests, BothSyntaxes) {
  EXPECT_EQ(window::resize_request("ab", {1200, 800}, true),
            "dispatch hl.dsp.window.resize({ window = \"address:0xab\", x = 1200, y = 800, relative = false })");
  EXPECT_EQ(window::resize_request("ab", {1200, 800}, false), "dispatch resizewindowpixel exact 1200 800,address:0xab");
  EXPECT_EQ(window::float_request("ab", false), "dispatch setfloating address:0xab");
  EXPECT_EQ(window::center_request("ab", true), "dispatch hl.dsp.window.center({ window = \"address:0xab\" })");
}

TEST(HyprlandDetect, NeedsBothVariablesAndTheSocket) {
  auto none = [](const char*) -> const char* { return nullptr; };
  EXPECT_FALSE(window::detect_hyprland(none));
  // Both variables are set here, so only the missing socket can make detection fail.
  auto missing = [](const char* name) -> const char* {
    return std::string_view(name) == "XDG_RUNTIME_DIR" ? "/nonexistent" : "sig";
  };
  EXPECT_FALSE(window::detect_hyprland(missing));
}

}  // namespace

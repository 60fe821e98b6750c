/*
 * Checks how one line of a JavaScript stack trace becomes a frame, and how a whole trace becomes a
 * list of frames. A table of lines runs through parse_js_stack_line, with the expected function,
 * location and numbers beside each line. A second test feeds a complete trace to parse_js_stack
 * and looks at which lines give frames and in what order.
 */
#include <gtest/gtest.h>

#include "commands/diagnostics/frontend_reports.h"

using namespace quorvane_lib::commands::diagnostics;
using quorvane_lib::reports::client::Frame;

namespace {

struct StackCase {
  const char* line;
  // When false, the line must give no frame and the fields below are not compared.
  bool frame;
  std::optional<std::string> function;
  std::string file;
  std::optional<std::uint64_t> lineno;
  std::optional<std::uint64_t> colno;
};

}  // namespace

TEST(ParseJsStackLine, EdgeCases) {
  // In the a@b@ row the last "@" ends the function name, and dropping the scheme and host leaves
  // /x.js. A bad number empties its own field without losing the frame: the long row of nines does
  // not fit 64 bits, so lineno is empty while colno is still 1.
  const StackCase cases[] = {
      // V8
      {"    at render (http://127.0.0.1:3000/_next/static/chunks/app.js:12:34)", true, "render",
       "/_next/static/chunks/app.js", 12, 34},
      {"at quorvane://localhost/main.js:5:6", true, std::nullopt, "/main.js", 5, 6},
      {"at Object.<anonymous> (file.js:1:2)", true, "Object.<anonymous>", "file.js", 1, 2},
      {"at new Thing (a (b).js:3:4)", true, "new Thing (a", "b).js", 3, 4},
      {"at next (native)", false, {}, "", {}, {}},
      {"at async load (quorvane://localhost)", false, {}, "", {}, {}},
      // name@location
      {"render@http://host:3000/app.js:7:8", true, "render", "/app.js", 7, 8},
      {"a@b@quorvane://localhost/x.js:1:1", true, "a@b", "/x.js", 1, 1},
      {"@debugger eval code:1:5", true, std::nullopt, "debugger eval code", 1, 5},
      {"@http://host", false, {}, "", {}, {}},
      // the location alone
      {"http://host/app.js:10:20", true, std::nullopt, "/app.js", 10, 20},
      {"scheme://hostonly:1:2", true, std::nullopt, "hostonly", 1, 2},
      // numbers
      {"f@app.js:x:9", true, "f", "app.js", std::nullopt, 9},
      {"f@app.js:+3:-4", true, "f", "app.js", 3, std::nullopt},
      {"f@app.js:1.5: 2", true, "f", "app.js", std::nullopt, std::nullopt},
      {"f@app.js:99999999999999999999:1", true, "f", "app.js", std::nullopt, 1},
      // fewer than two ":"
      {"TypeError: boom", false, {}, "", {}, {}},
      {"f@app.js:3", false, {}, "", {}, {}},
      {"", false, {}, "", {}, {}},
  };
  for (const StackCase& c : cases) {
    std::optional<Frame> frame = parse_js_stack_line(c.line);
    ASSERT_EQ(frame.has_value(), c.frame) << c.line;
    if (!frame) continue;
    EXPECT_EQ(frame->function, c.function) << c.line;
    EXPECT_EQ(frame->filename, c.file) << c.line;
    EXPECT_EQ(frame->abs_path, c.file) << c.line;
    EXPECT_EQ(frame->lineno, c.lineno) << c.line;
    EXPECT_EQ(frame->colno, c.colno) << c.line;
    EXPECT_TRUE(frame->in_app);
  }
}

TEST(ParseJsStack, KeepsTheFramesOfItsLinesInOrder) {
  // The message line has a single colon and so gives no frame, and the CRLF ending must not keep
  // "inner" from being recognised.
  auto frames = parse_js_stack("TypeError: x is undefined\r\n    at inner (a.js:1:2)\r\n    at outer (b.js:3:4)\n");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].function, "inner");
  EXPECT_EQ(frames[1].function, "outer");
  EXPECT_TRUE(parse_js_stack("").empty());
}

/*
 * Checks purely textual path functions: they are given made-up paths and the expected results need
 * no file to exist.
 */
#include "platform/shell/path_commands.h"

#include <gtest/gtest.h>

using namespace quorvane_lib::platform::shell;

// A ".." removes the name before it and is kept when none is left: "a/b/../../.." ends as "..". At
// the root it is dropped.
TEST(PathCommands, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/./b/../c/", "/a/c"}, {"a//b", "a/b"}, {"../a/..", ".."}, {"/../x", "/x"},
               {"", "."},                {"/", "/"},       {"./", "."},        {"a/b/../../..", ".."}};
  for (auto& c : cases) EXPECT_EQ(path_normalize(c.in), c.out) << c.in;
}

TEST(PathCommands, JoinDirnameBasenameExtname) {
  EXPECT_EQ(path_join({"/home/u", "notes", "../a.pdf"}), "/home/u/a.pdf");
  EXPECT_EQ(path_join({"", "a", ""}), "a");
  EXPECT_EQ(path_dirname("/a/b/"), "/a");
  EXPECT_EQ(path_dirname("/a"), "/");
  EXPECT_EQ(path_dirname("a"), ".");
  EXPECT_EQ(path_basename("/a/b.tar.gz"), "b.tar.gz");
  EXPECT_EQ(path_basename("/a/b.pdf", ".pdf"), "b");
  // A suffix equal to the whole name is not removed, or the result would be empty.
  EXPECT_EQ(path_basename(".pdf", ".pdf"), ".pdf");
  EXPECT_EQ(path_basename("/a/b/"), "b");
  EXPECT_EQ(path_extname("/a/b.tar.gz"), "gz");
  EXPECT_EQ(path_extname("/a/.hidden"), "");
  EXPECT_EQ(path_extname("/a.b/c"), "");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

/*
 * Checks the steps that turn a request into importable bytes: decoding header values, taking a
 * file name from a path, and reading a file under a size limit. The text helpers are driven by
 * tables of inputs, while the file reader gets real files, links, a FIFO and a folder in a
 * temporary directory. Messages are compared in full, so a change of wording must be made here
 * too.
 */
#include "commands/transfer/import_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace transfer = quorvane_lib::commands::transfer;
using quorvane_lib::CommandError;

// A plus sign stays a plus, unlike in form encoding. "%+A" guards against number parsers that
// accept a sign, and "%FF" is well-formed hex but decodes to a byte that is not UTF-8.
TEST(PercentDecodeHeader, Cases) {
  struct Case {
    const char* value;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"Caf%C3%A9.md", "Café.md"}, {"a%2Fb", "a/b"}, {"%41%42", "AB"}, {"a+b", "a+b"}, {"", ""},
      {"100%", nullptr},           {"%4", nullptr},  {"%zz", nullptr}, {"%+A", nullptr}, {"%FF", nullptr},
  };
  for (const auto& c : cases) {
    auto got = transfer::percent_decode_header(c.value);
    if (c.want) {
      ASSERT_TRUE(got) << c.value;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(got.error().message(), std::string("malformed percent-encoding: ") + c.value);
    }
  }
}

TEST(ReadRawHeader, AsciiAndTabsOnly) {
  quorvane_lib::platform::shell::RawBody body;
  body.headers = {{"x-a", "tab\there"}, {"x-b", "\xC3\xA9"}, {"x-c", "del\x7F"}, {"x-d", ""}};
  EXPECT_EQ(transfer::read_raw_header(body, "x-a").value(), std::optional<std::string>("tab\there"));
  EXPECT_EQ(transfer::read_raw_header(body, "x-b").error().message(), "header x-b is not ASCII");
  EXPECT_EQ(transfer::read_raw_header(body, "x-c").error().message(), "header x-c is not ASCII");
  EXPECT_EQ(transfer::read_raw_header(body, "x-d").value(), std::optional<std::string>(""));
  // An absent header is a success without a value, distinct from x-d, which is present and empty.
  EXPECT_EQ(transfer::read_raw_header(body, "x-e").value(), std::nullopt);
}

// Trailing slashes and "." are skipped, so "a/b/." gives b, but a path ending in ".." has no name
// at all.
TEST(LastPathComponent, OurOwnSplit) {
  struct Case {
    const char* path;
    std::optional<std::string_view> want;
  } cases[] = {{"/a/b.pdf", "b.pdf"}, {"a/b/", "b"}, {"a/b/.", "b"}, {"b.pdf", "b.pdf"}, {"/", std::nullopt},
               {"a/..", std::nullopt}, {".", std::nullopt}, {"", std::nullopt}, {"a//b", "b"}};
  for (const auto& c : cases) EXPECT_EQ(transfer::last_path_component(c.path), c.want) << c.path;
  EXPECT_EQ(transfer::file_stem("Lecture 3.pdf"), "Lecture 3");
  EXPECT_EQ(transfer::file_stem("notes.final.pdf"), "notes.final");
  // A leading dot starts the name and not an extension, so the stem is the whole name.
  EXPECT_EQ(transfer::file_stem(".pdf"), ".pdf");
  EXPECT_EQ(transfer::file_stem("dir/archive"), "archive");
}

TEST(ReadImportFile, RegularFilesWithinTheLimit) {
  qvtest::TempDir dir;
  auto path = [&](const char* name) { return (dir.path() / name).string(); };
  std::ofstream(path("ten.md")) << "0123456789";
  ASSERT_EQ(::symlink(path("ten.md").c_str(), path("link.md").c_str()), 0);
  ASSERT_EQ(::symlink(path("none").c_str(), path("dangling.md").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("pipe.md").c_str(), 0600), 0);
  std::filesystem::create_directory(path("folder.md"));

  // The limit is inclusive: ten bytes pass a limit of 10 and fail a limit of 9.
  EXPECT_EQ(transfer::read_import_file(path("ten.md"), 10).value(), "0123456789");
  EXPECT_EQ(transfer::read_import_file(path("link.md"), 10).value(), "0123456789");
  // The message shows whole megabytes rounded down, so a limit of 9 bytes reads as 0 MB.
  EXPECT_EQ(transfer::read_import_file(path("ten.md"), 9).error().message(),
            "“ten.md” weighs more than 0 MB, the most this import accepts");
  EXPECT_EQ(transfer::read_import_file(path("dangling.md"), 10).error().kind, CommandError::Kind::Io);
  // A FIFO is refused without waiting for a writer.
  EXPECT_EQ(transfer::read_import_file(path("pipe.md"), 10).error().message(),
            "“pipe.md” is not a regular file and cannot be imported");
  EXPECT_EQ(transfer::read_import_file(path("folder.md"), 10).error().message(),
            "“folder.md” is not a regular file and cannot be imported");
  // The root has no last component, so the quoted name is empty.
  EXPECT_EQ(transfer::read_import_file("/", 10).error().message(), "“” is not a regular file and cannot be imported");
  EXPECT_EQ(transfer::import_too_large_error("x.md", 26214400).message(),
            "“x.md” weighs more than 25 MB, the most this import accepts");
  // 460800044 / 1048576 is about 439.45, shown as 439.
  EXPECT_EQ(transfer::import_too_large_error("x", 460800044).message(),
            "“x” weighs more than 439 MB, the most this import accepts");
}

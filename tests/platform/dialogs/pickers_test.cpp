/*
 * Checks the pickers' scripted mode, where an environment variable names a file with one JSON
 * answer per line and each call takes the next.
 */
#include "platform/dialogs/pickers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "test_support/temp_dir.h"

using namespace quorvane_lib::platform::dialogs;

TEST(ScriptedPickers, AnswerInOrderFromAWorkerThenCancel) {
  qvtest::TempDir dir;
  auto script = dir.path() / "answers";
  std::ofstream(script) << "{\"paths\":[\"/tmp/a.pdf\",\"/tmp/b.pdf\"]}\n{\"paths\":[]}\n";
  setenv("QUORVANE_TEST_DIALOGS", script.c_str(), 1);
  // Must follow setenv, so that answers start at this script's first line.
  reset_scripted_dialogs();

  PickerRequest open{PickerKind::Open, "Import PDF files", true};
  // Waiting for the worker here keeps the answers in order.
  auto first = std::async(std::launch::async, [&] { return pick_paths(open); }).get();
  EXPECT_EQ(first, (std::vector<std::filesystem::path>{"/tmp/a.pdf", "/tmp/b.pdf"}));
  PickerRequest folder{PickerKind::Folder, "Choose a folder"};
  EXPECT_TRUE(pick_paths(folder).empty());
  // No line left: closed without an answer.
  PickerRequest save{PickerKind::Save, "Save export"};
  EXPECT_TRUE(pick_paths(save).empty());
  unsetenv("QUORVANE_TEST_DIALOGS");
}

TEST(ScriptedPickers, OffWithoutTheVariable) {
  unsetenv("QUORVANE_TEST_DIALOGS");
  // No value means that scripting is off, unlike the empty list of a cancelled picker.
  EXPECT_EQ(scripted_picker_answer({PickerKind::Open, "x"}), std::nullopt);
}

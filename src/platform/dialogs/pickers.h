// File, folder and save pickers (the desktop's native choosers). Callable
// from any thread: a worker waits for the answer while the main loop shows
// the picker; on the main thread a nested loop runs until it is answered.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane_lib::platform::dialogs {

enum class PickerKind { Folder, Open, Save };

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.pdf"
};

struct PickerRequest {
  PickerKind kind = PickerKind::Open;
  std::string title;
  bool multiple = false;                     // Open only
  std::vector<FileFilter> filters;           // Open and Save
  std::string suggested_name;                // Save only
  std::optional<std::filesystem::path> folder;  // where it opens
};

// The chosen paths; empty when the picker was cancelled.
std::vector<std::filesystem::path> pick_paths(const PickerRequest& request);

// Called once with the chosen paths (empty when cancelled), on any thread.
using PickerAnswer = std::function<void(std::vector<std::filesystem::path> paths)>;

// The same without waiting: the picker is shown on the main loop and
// `on_answer` gets its answer, so a task can wait for it on a channel
// without holding a thread.
void pick_paths_then(const PickerRequest& request, PickerAnswer on_answer);

// Who shows pickers instead of the toolkit: the command harness installs a
// recording one. It may answer on any thread, once.
using PickerPresenter = std::function<void(const PickerRequest& request, PickerAnswer on_answer)>;
void set_picker_presenter(PickerPresenter presenter);

// "folder", "open", "save".
const char* picker_kind_name(PickerKind kind);

#ifdef QUORVANE_TEST_HOOKS
// The scripted seam: with QUORVANE_TEST_DIALOGS=<file>, each picker writes
// {"dialog":{"kind":K,"title":T}} to stderr and takes the next line of the
// file, {"paths":[…]}; no line left means cancelled. Answers none when the
// seam is off.
std::optional<std::vector<std::filesystem::path>> scripted_picker_answer(const PickerRequest& request);
// The seam's common step for every dialog kind: writes {"dialog":D} to
// stderr and takes the next line of the file ("" when none is left). None
// when the seam is off.
std::optional<std::string> next_scripted_dialog_answer(const std::string& dialog_json);
void reset_scripted_dialogs();
#endif

}  // namespace quorvane_lib::platform::dialogs

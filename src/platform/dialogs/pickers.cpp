/*
 * Asks the user for files or folders and hands back the chosen paths, an empty list standing for
 * no choice. A request goes first to the test script when that is enabled, then to an installed
 * presenter, and otherwise to a GTK chooser on the main context. pick_paths_then delivers the
 * result to a callback, while pick_paths returns it, running the chooser directly or blocking on a
 * promise. The presenter and the script position are shared, each behind its own mutex.
 */
#include "platform/dialogs/pickers.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "json/write.h"

namespace quorvane_lib::platform::dialogs {

namespace fs = std::filesystem;

const char* picker_kind_name(PickerKind kind) {
  switch (kind) {
    case PickerKind::Folder: return "folder";
    case PickerKind::Open: return "open";
    case PickerKind::Save: return "save";
  }
  return "open";
}

namespace {
std::mutex g_presenter_mutex;
PickerPresenter g_presenter;
}  // namespace

void set_picker_presenter(PickerPresenter presenter) {
  std::lock_guard lock(g_presenter_mutex);
  g_presenter = std::move(presenter);
}

#ifdef QUORVANE_TEST_HOOKS
namespace {
std::mutex g_seam_mutex;
std::size_t g_seam_next = 0;
}  // namespace

// Makes the next scripted dialog read the script from its first line again.
void reset_scripted_dialogs() {
  std::lock_guard lock(g_seam_mutex);
  g_seam_next = 0;
}

// The result has three states: none when the variable is unset or empty, an empty string when the
// script has run out (the position then stays), and otherwise the next line. The dialog is printed
// before the script is read, so it shows up even when no answer is left.
std::optional<std::string> next_scripted_dialog_answer(const std::string& dialog_json) {
  const char* file = std::getenv("QUORVANE_TEST_DIALOGS");
  if (!file || !*file) return std::nullopt;
  std::lock_guard lock(g_seam_mutex);
  std::string line = "{\"dialog\":" + dialog_json + "}\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);

  std::ifstream in(file);
  std::string answer;
  for (std::size_t i = 0; i <= g_seam_next; ++i)
    if (!std::getline(in, answer)) return std::string();
  ++g_seam_next;
  return answer;
}

std::optional<std::vector<fs::path>> scripted_picker_answer(const PickerRequest& request) {
  std::string dialog = "{\"kind\":\"";
  dialog += picker_kind_name(request.kind);
  dialog += "\",\"title\":";
  json::append_string(dialog, request.title);
  dialog += "}";
  auto answer = next_scripted_dialog_answer(dialog);
  if (!answer) return std::nullopt;
  auto value = nlohmann::json::parse(*answer, nullptr, false);
  std::vector<fs::path> paths;
  // Elements that are not strings are skipped: {"paths":["/a",5]} gives just /a. Bad JSON or a
  // missing array gives an empty list, which counts as an answer, so no real picker opens.
  if (value.is_object() && value.contains("paths") && value["paths"].is_array())
    for (auto& p : value["paths"])
      if (p.is_string()) paths.emplace_back(p.get<std::string>());
  return paths;
}
#endif

namespace {

// Must run on the thread that owns the main context, since it calls GTK directly and blocks in a
// nested loop.
std::vector<fs::path> run_picker_on_main(const PickerRequest& request) {
  GtkFileChooserAction action = request.kind == PickerKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                : request.kind == PickerKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, request.kind == PickerKind::Open && request.multiple);
  if (request.kind == PickerKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (request.folder) {
    gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  } else if (request.kind == PickerKind::Folder) {
    // Left alone it opens on Recent, which lists no folders and ignores a
    // typed folder's Return.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // gtk_native_dialog_run spins its own loop until the answer.
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
  std::vector<fs::path> out;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Both the list and its strings belong to the caller, so each name is copied into a path
    // before it is freed.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      out.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  g_object_unref(native);
  return out;
}

}  // namespace

void pick_paths_then(const PickerRequest& request, PickerAnswer on_answer) {
#ifdef QUORVANE_TEST_HOOKS
  if (auto scripted = scripted_picker_answer(request)) {
    on_answer(std::move(*scripted));
    return;
  }
#endif
  PickerPresenter presenter;
  {
    std::lock_guard lock(g_presenter_mutex);
    presenter = g_presenter;
  }
  if (presenter) {
    // Only the first answer of a presenter gets through; a second would make pick_paths set its
    // promise twice, which throws. Flag and callback sit behind shared pointers because a
    // std::function target must be copyable and all copies have to share one flag.
    auto once = std::make_shared<std::once_flag>();
    auto answer = std::make_shared<PickerAnswer>(std::move(on_answer));
    presenter(request, [answer, once](std::vector<fs::path> paths) {
      std::call_once(*once, [&] { (*answer)(std::move(paths)); });
    });
    return;
  }
  struct Job {
    PickerRequest request;
    PickerAnswer answer;
  };
  auto* job = new Job{request, std::move(on_answer)};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        // Takes the job back from the raw pointer, so it is freed once the answer callback has
        // returned.
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        job->answer(run_picker_on_main(job->request));
        return G_SOURCE_REMOVE;
      },
      job);
}

std::vector<fs::path> pick_paths(const PickerRequest& request) {
  // On the main thread the picker runs its own loop until it is answered.
  if (g_main_context_is_owner(g_main_context_default())) {
#ifdef QUORVANE_TEST_HOOKS
    if (auto scripted = scripted_picker_answer(request)) return *scripted;
#endif
    PickerPresenter presenter;
    {
      std::lock_guard lock(g_presenter_mutex);
      presenter = g_presenter;
    }
    // With a presenter installed, even this thread goes on to the wait below, so the presenter
    // must be able to answer without this thread's main loop.
    if (!presenter) return run_picker_on_main(request);
  }
  // Elsewhere this thread waits while the main loop (or the presenter)
  // answers.
  auto answer = std::make_shared<std::promise<std::vector<fs::path>>>();
  auto future = answer->get_future();
  pick_paths_then(request, [answer](std::vector<fs::path> paths) { answer->set_value(std::move(paths)); });
  return future.get();
}

}  // namespace quorvane_lib::platform::dialogs

/*
 * Checks the saving of an export from the proposed file name to the files on disk. The first tests
 * call the steps directly: cleaning a name, building the dialog request, and writing the export
 * and its attachments. The last ones send a save_export command through the router, with a fake
 * dialog that answers at once, and compare the request, the reply and the written files. The
 * interface language is shared by the tests, so those that switch to French set it back to
 * English.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <future>

#include "commands/export/save.h"
#include "core/i18n.h"
#include "json/write.h"
#include "lib/command_table.h"
#include "platform/runtime/runtime.h"
#include "router/handlers.h"
#include "router/router.h"
#include "shutdown/state/shutdown.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ex = quorvane_lib::commands::export_;
using namespace quorvane_lib;

// Creates the missing parent folders first, since an ofstream does not create them and would fail
// without a message.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TrimExportFileName, Cases) {
  const std::string two_hundred(200, 'a');
  // The cut at 120 characters keeps the 117 letters and " ..", and the blank and dots left at the
  // end are then trimmed too, so 117 letters remain.
  const std::string cut_before_dots = std::string(117, 'b') + " ..." + std::string(80, 'c');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "Untitled"},
      {" /.:. ?* ", "Untitled"},
      {"one: two/three? four", "one two three four"},
      {"tab\there\u00a0and\u2003there", "tab here and there"},
      {"ctl\x01\u0085x", "ctl x"},
      {two_hundred, std::string(120, 'a')},
      {cut_before_dots, std::string(117, 'b')},
      {std::string(119, 'e') + "éé", std::string(119, 'e') + "é"},
      {"nul", "nul_"},
      {"Com7", "Com7_"},
      {"LPT9", "LPT9_"},
      {"COM10", "COM10"},
      {"console", "console"},
      {"notes.md", "notes.md"},
  };
  // The limit counts characters, not bytes: 119 "e" and two "é" are 121 characters, and the cut
  // keeps one whole "é". Device names such as "nul" get an underscore in any case of letters shown
  // here, while "COM10" and "console" stay as they are.
  for (const auto& c : cases) EXPECT_EQ(ex::trim_export_file_name(c.in), c.out) << c.in;
}

TEST(ExportSaveRequest, TitleNameAndFilterInBothLanguages) {
  struct Case {
    const char* extension;
    const char* en;
    const char* fr;
  } cases[] = {
      {"md", "Markdown", "Markdown"},
      {"pdf", "PDF document", "Document PDF"},
      {"png", "PNG image", "Image PNG"},
      {"jpg", "JPEG image", "Image JPEG"},
      {"jpeg", "JPEG image", "Image JPEG"},
      {"webp", "WEBP image", "Image WEBP"},
      {"svg", "SVG image", "Image SVG"},
      {"txt", "Plain text", "Texte brut"},
      {"htm", "Web page", "Page web"},
      {"html", "Web page", "Page web"},
      {"docx", "Word document", "Document Word"},
      {"quorvane", "Quorvane page", "Page Quorvane"},
      {"csv2", "CSV2 file", "Fichier CSV2"},
  };
  for (auto [language, title] : {std::pair{UiLanguage::English, "Export page"},
                                 std::pair{UiLanguage::French, "Exporter la page"}}) {
    // The titles and filter names follow this setting, so it has to be set before the requests are
    // built.
    set_ui_language(language);
    for (const auto& c : cases) {
      auto request = ex::export_save_request("My notes.md", c.extension);
      EXPECT_EQ(request.kind, platform::dialogs::PickerKind::Save);
      EXPECT_EQ(request.title, title);
      // The extension is appended even when the name already ends in it: "My notes.md" with md
      // gives "My notes.md.md".
      EXPECT_EQ(request.suggested_name, std::string("My notes.md.") + c.extension);
      EXPECT_FALSE(request.folder);
      ASSERT_EQ(request.filters.size(), 1u);
      // An extension without a name of its own, such as csv2, is shown in upper case with the
      // general word for a file.
      EXPECT_EQ(request.filters[0].name, language == UiLanguage::English ? c.en : c.fr) << c.extension;
      EXPECT_EQ(request.filters[0].patterns, std::vector<std::string>{std::string("*.") + c.extension});
    }
  }
  set_ui_language(UiLanguage::English);
}

TEST(WriteExportFiles, RefusesNamesOutsideTheFolderBeforeWriting) {
  set_ui_language(UiLanguage::English);
  qvtest::TempDir tmp;
  write(tmp.path() / "src" / "a.png", "png");
  const fs::path out = tmp.path() / "out";
  for (const char* bad : {"../x", "/x", "a//b", "a/./b", "a/", ""}) {
    // The valid entry comes first on purpose: if paths were checked one at a time while writing,
    // images/a.png would already exist when the bad one is refused.
    std::vector<ex::cache::ExportAttachment> list{{"images/a.png", tmp.path() / "src" / "a.png"},
                                                  {bad, tmp.path() / "src" / "a.png"}};
    auto written = ex::write_export_files(out, list);
    ASSERT_FALSE(written) << bad;
    EXPECT_STREQ(written.error().code(), "invalid");
    EXPECT_EQ(written.error().message(), std::string("not a path inside the export folder: ") + bad);
    // Even the export folder itself must not have been created.
    EXPECT_FALSE(fs::exists(out)) << bad;
  }
}

TEST(WriteExportFiles, LeavesFilesInPlaceAndReplacesChangedOnes) {
  qvtest::TempDir tmp;
  write(tmp.path() / "src" / "a.png", "same");
  write(tmp.path() / "src" / "b.wav", "new");
  const fs::path out = tmp.path() / "out";
  std::vector<ex::cache::ExportAttachment> list{{"images/a.png", tmp.path() / "src" / "a.png"},
                                                {"audio/b.wav", tmp.path() / "src" / "b.wav"}};
  ASSERT_TRUE(ex::write_export_files(out, list));
  struct stat before {};
  // The inode and the modification time together show whether the file was left alone, as a
  // replacement by rename would give the path another inode.
  ASSERT_EQ(stat((out / "images" / "a.png").c_str(), &before), 0);
  // "old" and "new" have the same length, so a comparison of sizes alone would miss the change.
  write(out / "audio" / "b.wav", "old");
  ASSERT_TRUE(ex::write_export_files(out, list));
  struct stat after {};
  ASSERT_EQ(stat((out / "images" / "a.png").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(read(out / "audio" / "b.wav"), "new");
}

TEST(WriteSavedExport, AFolderAtTheExportPathIsAFileError) {
  qvtest::TempDir tmp;
  // A directory already holds the target name, so no file can be put there and the write must
  // report an error.
  fs::create_directories(tmp.path() / "notes.md");
  auto written = ex::write_saved_export(tmp.path() / "notes.md", "text", {});
  ASSERT_FALSE(written);
  EXPECT_STREQ(written.error().code(), "io");
}

// save_export through the router, with a presenter that keeps the request
// and answers with `picked`.
struct SavedThroughDialog {
  // The request as the presenter received it, copied before the dialog is answered.
  platform::dialogs::PickerRequest request;
  // The body of the reply, still JSON text: a quoted path, or null after a cancelled dialog.
  std::string answer;
};

// Builds an app with the states the command needs, stages the export in the cache, sends the
// command with the staged token, and waits for the reply. An empty `picked` plays a cancelled
// dialog.
SavedThroughDialog save_through_dialog(const std::string& extension, const std::string& bytes,
                                       std::vector<ex::cache::ExportAttachment> attachments,
                                       const std::string& suggested, std::vector<fs::path> picked) {
  namespace shell = platform::shell;
  namespace runtime = platform::runtime;
  auto app = std::make_shared<shell::App>();
  auto rt = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2});
  auto cache = std::make_shared<ex::cache::ExportCache>();
  router::set_command_table(command_table());
  // Work meant for the main thread runs at once on the calling thread, as no event loop turns in
  // this test.
  app->ops.run_on_main = [](std::function<void()> fn) { fn(); };
  app->states.manage(std::make_shared<shutdown::Shutdown>(false));
  app->states.manage(rt);
  app->states.manage(cache);
  auto staged = ex::cache::cache_export_result(*cache, extension, bytes, std::nullopt, {}, std::move(attachments));
  // A promise takes one value, so a second dialog for the same command would throw here instead of
  // passing unnoticed.
  std::promise<platform::dialogs::PickerRequest> seen;
  platform::dialogs::set_picker_presenter(
      [&](const platform::dialogs::PickerRequest& request, platform::dialogs::PickerAnswer answer) {
        seen.set_value(request);
        answer(picked);
      });
  std::promise<std::string> reply;
  shell::IncomingCommand command;
  command.name = "save_export";
  command.window = "main";
  std::string payload = R"({"token":")" + staged.token + R"(","suggestedName":)";
  // Written as a JSON string, so quotes or backslashes in the suggested name cannot break the
  // payload.
  json::append_string(payload, suggested);
  command.payload = payload + "}";
  command.responder = std::make_shared<shell::Responder>(
      [&](shell::Responder::Kind, std::string body) { reply.set_value(std::move(body)); });
  EXPECT_TRUE(router::invoke_handler(app, std::move(command)));
  SavedThroughDialog out;
  // Waits until the responder has run. The command must have opened the dialog by then, because
  // the next line waits for the request the presenter saw.
  out.answer = reply.get_future().get();
  out.request = seen.get_future().get();
  // The presenter refers to locals of this function, so it has to be taken out before they go out
  // of scope.
  platform::dialogs::set_picker_presenter(nullptr);
  rt->shutdown();
  return out;
}

TEST(SaveExport, ShowsTheCleanedNameAndWritesThePickedFileWithItsAttachments) {
  set_ui_language(UiLanguage::French);
  qvtest::TempDir tmp;
  write(tmp.path() / "vault" / "blobs" / "a.png", "png bytes");
  const fs::path chosen = tmp.path() / "out" / "Cours";  // typed without an extension
  fs::create_directories(chosen.parent_path());
  auto saved = save_through_dialog("md", "# Cours", {{"images/a.png", tmp.path() / "vault" / "blobs" / "a.png"}},
                                   "Cours: chimie?", {chosen});
  set_ui_language(UiLanguage::English);
  EXPECT_EQ(saved.request.kind, platform::dialogs::PickerKind::Save);
  EXPECT_EQ(saved.request.title, "Exporter la page");
  // The colon and the question mark are cleaned away before the extension is added.
  EXPECT_EQ(saved.request.suggested_name, "Cours chimie.md");
  ASSERT_EQ(saved.request.filters.size(), 1u);
  EXPECT_EQ(saved.request.filters[0].name, "Markdown");
  std::string expected;
  // The reply names the file really written, with the extension that the picked path lacked.
  json::append_string(expected, chosen.string() + ".md");
  EXPECT_EQ(saved.answer, expected);
  EXPECT_EQ(read(tmp.path() / "out" / "Cours.md"), "# Cours");
  EXPECT_EQ(read(tmp.path() / "out" / "images" / "a.png"), "png bytes");
}

TEST(SaveExport, ACancelledDialogAnswersNullAndWritesNothing) {
  qvtest::TempDir tmp;
  // No picked path means the dialog was cancelled, which is answered with a JSON null and not with
  // an error.
  auto saved = save_through_dialog("txt", "text", {}, "notes", {});
  EXPECT_EQ(saved.request.suggested_name, "notes.txt");
  EXPECT_EQ(saved.answer, "null");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "commands/export/save.h"
#include "core/i18n.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ex = quorvane_lib::commands::export_;
using namespace quorvane_lib;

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
    set_ui_language(language);
    for (const auto& c : cases) {
      auto request = ex::export_save_request("My notes.md", c.extension);
      EXPECT_EQ(request.kind, platform::dialogs::PickerKind::Save);
      EXPECT_EQ(request.title, title);
      EXPECT_EQ(request.suggested_name, std::string("My notes.md.") + c.extension);
      EXPECT_FALSE(request.folder);
      ASSERT_EQ(request.filters.size(), 1u);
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
    std::vector<ex::cache::ExportAttachment> list{{"images/a.png", tmp.path() / "src" / "a.png"},
                                                  {bad, tmp.path() / "src" / "a.png"}};
    auto written = ex::write_export_files(out, list);
    ASSERT_FALSE(written) << bad;
    EXPECT_STREQ(written.error().code(), "invalid");
    EXPECT_EQ(written.error().message(), std::string("not a path inside the export folder: ") + bad);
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
  ASSERT_EQ(stat((out / "images" / "a.png").c_str(), &before), 0);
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
  fs::create_directories(tmp.path() / "notes.md");
  auto written = ex::write_saved_export(tmp.path() / "notes.md", "text", {});
  ASSERT_FALSE(written);
  EXPECT_STREQ(written.error().code(), "io");
}

}  // namespace

/*
 * Checks how attachments are added to a finished page archive and which of them are compressed. A
 * small page file is built in memory, paired with attachment paths on disk and handed to the
 * builder, whose result is opened again with libzip. The failing cases tell a missing attachment
 * (io) from page bytes that are no zip (invalid).
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>

#include "commands/transfer/archive.h"
#include "core/i18n.h"
#include "test_support/temp_dir.h"
#include "vault/package.h"

namespace {

namespace fs = std::filesystem;
namespace tr = quorvane_lib::commands::transfer;
namespace qv = quorvane_lib::vault;
using namespace quorvane_lib;

// A page without blocks or attachments; it contributes four entries, which is why the first
// attachment is expected at index 4.
std::string page_file() {
  qv::PageHeader header{"T", "markdown", "plain", std::nullopt, {"continuous", "a4", "portrait", 20}, "none"};
  auto bytes = qv::write_page_archive("p1", header, {}, std::nullopt);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

TEST(BuildPageArchive, AppendsAttachmentsAfterThePageFile) {
  qvtest::TempDir tmp;
  std::ofstream(tmp.path() / "a.svg") << "<svg/>";
  tr::PageArchiveExport gathered{page_file(), {{"media/blobs/a.svg", tmp.path() / "a.svg"}}, {"w"}};
  auto built = tr::build_page_archive(std::move(gathered));
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->warnings, std::vector<std::string>{"w"});
  zip_error_t error;
  // The source borrows built->bytes, so built must not be changed or destroyed while za is open.
  zip_source_t* source = zip_source_buffer_create(built->bytes.data(), built->bytes.size(), 0, &error);
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_TRUE(za);
  ASSERT_EQ(zip_get_num_entries(za, 0), 5);
  // The entry order of the page file must survive the appending, with mimetype still first.
  EXPECT_STREQ(zip_get_name(za, 0, 0), "mimetype");
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 4, 0, &st), 0);
  EXPECT_STREQ(st.name, "media/blobs/a.svg");
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_close(za);
}

TEST(BuildPageArchive, AGoneSourceIsAFileError) {
  qvtest::TempDir tmp;
  // gone.png is never created, so opening the attachment fails during the build.
  tr::PageArchiveExport gathered{page_file(), {{"media/blobs/a.png", tmp.path() / "gone.png"}}, {}};
  auto built = tr::build_page_archive(std::move(gathered));
  ASSERT_FALSE(built);
  EXPECT_STREQ(built.error().code(), "io");
}

TEST(BuildPageArchive, DamagedPageFileIsABuildError) {
  set_ui_language(UiLanguage::English);
  auto built = tr::build_page_archive({"not a zip", {}, {}});
  ASSERT_FALSE(built);
  EXPECT_STREQ(built.error().code(), "invalid");
  EXPECT_TRUE(built.error().message().starts_with("cannot build the page archive: ")) << built.error().message();
}

TEST(ArchiveEntryDeflated, OnlyLowerCaseSvgBmpIco) {
  for (const char* name : {"media/a.svg", "media/a.bmp", "media/a.ico"}) EXPECT_TRUE(tr::archive_entry_deflated(name));
  // Near misses: upper case, other formats, a name without the dot, and an extension that sits on
  // a folder.
  for (const char* name : {"media/pics/X.SVG", "media/a.png", "media/a.wav", "media/svg", "media/a.svg/b"})
    EXPECT_FALSE(tr::archive_entry_deflated(name)) << name;
}

}  // namespace

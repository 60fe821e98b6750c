/*
 * Checks the clean-up of temporary files in a vault's blobs folder. A name is recognized by its
 * form alone, and removal then also looks at what stands under that name. The tests build real
 * folders in a temporary directory, run the removal and look at what is left. What must stay
 * matters as much as what goes: near misses in the name, links, folders and anything outside the
 * vault.
 */
#include "vault/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
namespace qv = quorvane_lib::vault;

namespace {

const std::string kHash(64, 'a');
const std::string kId = "01900000-0000-7000-8000-000000000000";

}  // namespace

TEST(BlobLeftovers, RemovesOurTemporaryFilesAndNothingElse) {
  qvtest::TempDir dir;
  const fs::path vault = dir.path() / "vault";
  const fs::path blobs = vault / "blobs";
  fs::create_directories(blobs);
  // The flag says whether the name is ours. Each false row breaks one part of the form: two
  // extensions, no id, 63 digits, capitals, no hash, or a finished file's name.
  const std::pair<std::string, bool> names[] = {
      {"." + kHash + "." + kId + ".tmp", true},         // a recording
      {"." + kHash + ".pdf." + kId + ".tmp", true},     // a stored PDF or picture
      {"." + kHash + ".tar.gz." + kId + ".tmp", false},
      {"." + kHash + ".pdf.tmp", false},
      {"." + std::string(63, 'a') + ".pdf." + kId + ".tmp", false},
      {"." + std::string(64, 'A') + ".pdf." + kId + ".tmp", false},
      {".notes.md." + kId + ".tmp", false},
      {kHash + ".pdf", false},
  };
  for (const auto& [name, ours] : names) EXPECT_EQ(qv::is_blob_temporary_name(name), ours) << name;
  for (const auto& [name, ours] : names) std::ofstream(blobs / name) << "x";
  // A link and a folder under our names stay, and so does what the link names.
  std::ofstream(dir.path() / "target") << "kept";
  // Both names fit the form, so only the kind of entry can save them.
  const std::string link = "." + std::string(64, 'b') + ".wav." + kId + ".tmp";
  const std::string folder = "." + std::string(64, 'c') + "." + kId + ".tmp";
  fs::create_symlink(dir.path() / "target", blobs / link);
  fs::create_directory(blobs / folder);

  // Two, for the two rows marked true; the link and the folder are not counted.
  EXPECT_EQ(qv::remove_blob_temporaries(vault), 2u);
  for (const auto& [name, ours] : names) EXPECT_EQ(fs::exists(blobs / name), !ours) << name;
  EXPECT_TRUE(fs::is_symlink(blobs / link));
  EXPECT_TRUE(fs::is_directory(blobs / folder));
  EXPECT_TRUE(fs::exists(dir.path() / "target"));
}

TEST(BlobLeftovers, LeavesABlobsFolderOutsideTheVaultAlone) {
  qvtest::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dir.path() / "vault");
  // The blobs folder is itself a link here, and following it would delete a matching file outside
  // the vault.
  fs::create_directory_symlink(elsewhere, dir.path() / "vault" / "blobs");
  const std::string name = "." + kHash + "." + kId + ".tmp";
  std::ofstream(elsewhere / name) << "x";
  EXPECT_EQ(qv::remove_blob_temporaries(dir.path() / "vault"), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / name));
  // A vault that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(qv::remove_blob_temporaries(dir.path() / "none"), 0u);
}

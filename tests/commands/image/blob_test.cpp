/*
 * Checks how paths inside a vault are parsed and how blobs are stored under the hash of their
 * content. The parser is run over a table of accepted and refused paths. The blob test writes the
 * same bytes repeatedly and changes the file in between, to see when write_blob_file keeps it and
 * when it writes again.
 */
#include "commands/image/blob.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "core/sha256.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace image = quorvane_lib::commands::image;
namespace fs = std::filesystem;

TEST(ParseVaultRelativePath, Cases) {
  struct Case {
    const char* input;
    const char* path;  // nullptr: refused
    // No value and an empty value differ: "blobs/.hidden" has no extension, while "blobs/x." has
    // an empty one. The extension is lowered, but the path keeps its case.
    std::optional<std::string> extension;
  } cases[] = {
      {"blobs/abc.PNG", "blobs/abc.PNG", "png"}, {"./blobs//x.jpg/", "blobs/x.jpg", "jpg"},
      {"blobs/.hidden", "blobs/.hidden", std::nullopt}, {"blobs/x.", "blobs/x.", ""},
      {"archive.tar.GZ", "archive.tar.GZ", "gz"}, {"blobs/../x.png", nullptr, {}}, {"../x.png", nullptr, {}},
      {"/etc/x.png", nullptr, {}}, {"", nullptr, {}}, {".", nullptr, {}}, {"./.", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto got = image::parse_vault_relative_path(c.input);
    if (!c.path) {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error().message(), std::string("not a path inside the vault: ") + c.input);
      continue;
    }
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->extension, c.extension) << c.input;
  }
}

TEST(WriteBlobFile, OncePerContentAndVault) {
  qvtest::TempDir dir;
  const std::string bytes = "%PDF-1.7 some bytes";
  const std::string hash = quorvane_lib::sha256_hex(bytes);
  const fs::path one = dir.path() / "one", two = dir.path() / "two";
  auto stored = image::write_blob_file(one, bytes, hash, "pdf");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "blobs/" + hash + ".pdf");
  EXPECT_EQ(qvtest::read_file((one / *stored).string()), bytes);

  // The same content again leaves the file alone, its time included.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  // Sets a time far in the past, so that a rewrite would show as a modification time other than
  // 1000 seconds.
  ASSERT_EQ(::utimensat(AT_FDCWD, (one / *stored).c_str(), times, 0), 0);
  ASSERT_EQ(image::write_blob_file(one, bytes, hash, "pdf").value(), *stored);
  struct stat seen {};
  ::stat((one / *stored).c_str(), &seen);
  EXPECT_EQ(seen.st_mtim.tv_sec, 1000);

  // A short file under the name is replaced, leaving no temporary file.
  qvtest::write_file((one / *stored).string(), "%PDF");
  // The file now holds 4 bytes instead of 19, so finding the name present is not enough to skip
  // the write.
  ASSERT_TRUE(image::write_blob_file(one, bytes, hash, "pdf"));
  EXPECT_EQ(qvtest::read_file((one / *stored).string()), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(one / "blobs"), fs::directory_iterator()), 1);

  // Another vault gets its own file.
  ASSERT_TRUE(image::write_blob_file(two, bytes, hash, "pdf"));
  EXPECT_TRUE(fs::is_regular_file(two / *stored));
}

/*
 * Checks how the links in blocks are read, rewritten and resolved to files. The attribute,
 * decoding and warning tests work on text alone, while the resolver tests build real files and
 * symlinks in a temporary folder, because their answers depend on canonical paths. Two kinds of
 * resolver are covered: one keeps a link inside the vault and answers with a relative path, the
 * other keeps it inside the imported folder and says whether the target is inside, outside or
 * missing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/audio/recordings.h"
#include "commands/transfer/links.h"
#include "core/i18n.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace tr = quorvane_lib::commands::transfer;
namespace audio = quorvane_lib::commands::audio;
using quorvane_lib::vault::ContentBlock;

ContentBlock block(std::string type, std::string attributes) {
  ContentBlock b;
  b.id = "b";
  b.blockType = std::move(type);
  b.attributes = std::move(attributes);
  return b;
}

// Parent folders are made first, as ofstream creates none. The single byte is neither picture nor
// sound, so the resolvers that accept these files below do not judge them by content.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(BlockUrlAttribute, GivesOnlyLocalLinksOfTheExactType) {
  struct Case {
    const char* type;
    const char* attributes;
    std::optional<std::string> link;
  } cases[] = {
      {"image", R"({"url":"photos/a.png"})", "photos/a.png"},
      {"image", R"({"url":"https://x/a.png"})", std::nullopt},
      {"image", R"({"url":"mailto:a"})", std::nullopt},
      {"image", R"({"url":"data:image/png;base64,AA"})", std::nullopt},
      {"image", R"({"url":"file:///a.png"})", std::nullopt},
      {"image", R"({"url":"C:/a.png"})", std::nullopt},
      {"image", R"({"url":"//host/a.png"})", std::nullopt},
      {"image", R"({"url":"a:b.png"})", std::nullopt},
      {"image", R"({"url":"1a:b.png"})", "1a:b.png"},
      {"image", R"({"url":""})", std::nullopt},
      {"image", R"({"url":7})", std::nullopt},
      {"image", "not json", std::nullopt},
      {"image", "[]", std::nullopt},
      {"Image", R"({"url":"photos/a.png"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = tr::block_url_attribute(block(c.type, c.attributes), "image");
    // Presence is compared first and ends the test on a mismatch, so *c.link is read only when
    // both sides hold a link.
    ASSERT_EQ(got.has_value(), c.link.has_value()) << c.type << " " << c.attributes;
    if (got) EXPECT_EQ(got->link, *c.link);
  }
}

TEST(SetBlockUrlAttribute, WritesCompactJsonInKeyOrder) {
  auto b = block("image", R"({ "width": 3, "url": "a.png", "alt": "x" })");
  auto link = tr::block_url_attribute(b, "image");
  ASSERT_TRUE(link);
  // The parsed attributes from the read are handed back for the write, which is how "alt" and
  // "width" survive. The text is built anew: width, url, alt comes out as alt, url, width, without
  // the spaces.
  tr::set_block_url_attribute(b, std::move(link->attributes), "blobs/f.png");
  EXPECT_EQ(b.attributes, R"({"alt":"x","url":"blobs/f.png","width":3})");
}

TEST(DecodeLinkPath, KeepsTextThatIsNoCleanEncoding) {
  EXPECT_EQ(tr::decode_link_path("my%20photo.png"), "my photo.png");
  // The percent sign here is not followed by two hex digits, and in the next case "%ff" would
  // decode to a byte that is not UTF-8. Both texts are kept whole.
  EXPECT_EQ(tr::decode_link_path("100%.png"), "100%.png");
  EXPECT_EQ(tr::decode_link_path("%ff.png"), "%ff.png");
  EXPECT_EQ(tr::decode_link_path("a+b.png"), "a+b.png");
}

TEST(PushUnique, KeepsTheFirstPlace) {
  std::vector<std::string> list;
  tr::push_unique(list, "a");
  tr::push_unique(list, "b");
  tr::push_unique(list, "a");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(LinkedVaultFiles, StayInsideTheCanonicalVault) {
  qvtest::TempDir tmp;
  const fs::path vault = tmp.path() / "vault";
  touch(vault / "blobs" / "a.png");
  touch(vault / "x" / "a.wav");
  touch(tmp.path() / "outside" / "b.png");
  touch(tmp.path() / "outside" / "b.wav");
  // By their text these two links lie inside the vault; only following the symlink shows that the
  // file is outside.
  fs::create_symlink(tmp.path() / "outside" / "b.png", vault / "blobs" / "out.png");
  fs::create_symlink(tmp.path() / "outside" / "b.wav", vault / "out.wav");
  // A folder with a picture's extension: it exists inside the vault but is no file, so it must not
  // resolve.
  fs::create_directories(vault / "dir.png");

  auto found = tr::resolve_linked_image_file(vault, "blobs/./a.png");
  ASSERT_TRUE(found);
  // The relative path comes back normalised, "blobs/./a.png" as "blobs/a.png", whereas source is
  // the canonical path on disk.
  EXPECT_EQ(found->relative, "blobs/a.png");
  EXPECT_EQ(found->source, fs::canonical(vault / "blobs" / "a.png"));
  // "x/a.wav" does exist in the vault and is refused because its extension is not a picture's.
  for (const char* link : {"blobs/out.png", "blobs/none.png", "../outside/b.png", "/etc/passwd", "dir.png",
                           "x/a.wav", "blobs/../../outside/b.png"}) {
    EXPECT_FALSE(tr::resolve_linked_image_file(vault, link)) << link;
  }

  auto recording = audio::find_recording_in_vault(vault, "x//a.wav");
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->relative, "x/a.wav");
  // Joined to the vault, the empty link would name the vault folder itself, so it must find
  // nothing.
  for (const char* link : {"out.wav", "../../x", "/etc/passwd", "blobs/../../x", "x/none.wav", ""}) {
    EXPECT_FALSE(audio::find_recording_in_vault(vault, link)) << link;
  }
}

TEST(ResolveImportLink, StaysInsideTheFolder) {
  qvtest::TempDir tmp;
  const fs::path f = tmp.path() / "F";
  touch(f / "img" / "a.png");
  touch(tmp.path() / "out.png");
  fs::create_symlink(tmp.path() / "out.png", f / "img" / "link.png");
  using Kind = tr::LinkTarget::Kind;
  // "../F/img/a.png" would come back to an existing file, yet it is outside because it climbs
  // above the root on the way. An encoded slash and a backslash both work as separators. The
  // encoded NUL must end as missing: a C path call would stop at it and find img/a.png.
  struct Case {
    const char* link;
    Kind kind;
  } cases[] = {
      {"img/a.png", Kind::inside},         {"./img/a.png", Kind::inside},     {"img/../img/a.png", Kind::inside},
      {"img%2Fa.png", Kind::inside},       {"img\\a.png", Kind::inside},      {"../F/img/a.png", Kind::outside},
      {"/home/u/a.png", Kind::outside},    {"C:\\pics\\a.png", Kind::outside}, {"FILE:a.png", Kind::outside},
      {"img/none.png", Kind::missing},     {"img/link.png", Kind::outside},    {"..", Kind::outside},
      {"img/a.png%00/../x", Kind::missing},
  };
  for (const auto& c : cases) {
    auto got = tr::resolve_import_link(f, f, c.link);
    EXPECT_EQ(got.kind, c.kind) << c.link;
    if (c.kind == Kind::inside) {
      EXPECT_EQ(got.path, fs::canonical(f / "img" / "a.png")) << c.link;
    }
  }
  // One folder below the root: one ".." may climb back, two may not.
  touch(f / "a.png");
  // The arguments are the root, the folder that holds the linking file, and the link. From F/img,
  // "../a.png" reaches F/a.png, still within F, while a second ".." leaves F.
  EXPECT_EQ(tr::resolve_import_link(f, f / "img", "../a.png").kind, Kind::inside);
  EXPECT_EQ(tr::resolve_import_link(f, f / "img", "../../a.png").kind, Kind::outside);
  // The file exists, but the linking folder F lies above the root F/img, so the target is outside.
  EXPECT_EQ(tr::resolve_import_link(f / "img", f, "a.png").kind, Kind::outside);
  EXPECT_EQ(tr::resolve_import_link(f / "none", f / "none", "a.png").kind, Kind::missing);
}

TEST(LinkOutsideFolderWarning, NamesTheLastRealSegment) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  // Starts with the closing quote, so each expectation adds only the opening quote and the name.
  const std::string tail = "” was not imported: it lies outside the folder of the imported file";
  EXPECT_EQ(tr::link_outside_folder_warning("../pics/cat.png"), "“cat.png" + tail);
  // With nothing but ".." there is no real segment, and the quotes stay empty. In the next case
  // the trailing backslash is skipped and "dir" is named.
  EXPECT_EQ(tr::link_outside_folder_warning("../.."), "“" + tail);
  EXPECT_EQ(tr::link_outside_folder_warning("..\\dir\\"), "“dir" + tail);
}

}  // namespace

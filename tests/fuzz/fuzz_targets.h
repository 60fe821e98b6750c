// The fuzz targets of the import road, as plain functions: libFuzzer drivers
// call them, and the regression replay of the ordinary build runs every
// saved input through them. Each gives a result or a CommandError; what it
// gives must hold valid UTF-8 and nothing may be written outside the
// temporary folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "commands/audio/recording.h"
#include "commands/audio_search/transcript_records.h"
#include "commands/library_element/ink_content.h"
#include "commands/recurrence/recurrence.h"
#include "commands/study/ical/ical.h"
#include "commands/transfer/import_page.h"
#include "commands/transfer/links.h"
#include "json/utf8.h"
#include "vault/records_json.h"

namespace qvfuzz {

namespace fs = std::filesystem;
namespace tr = quorvane_lib::commands::transfer;

inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

inline void check_page(const quorvane_lib::Result<tr::ImportedPage>& page) {
  if (!page) {
    require(quorvane_lib::json::is_valid_utf8(page.error().text), "error text is UTF-8");
    return;
  }
  require(quorvane_lib::json::is_valid_utf8(page->title), "title is UTF-8");
  for (const auto& block : page->blocks) {
    require(quorvane_lib::json::is_valid_utf8(block.content), "content is UTF-8");
    require(quorvane_lib::json::is_valid_utf8(block.attributes), "attributes are UTF-8");
  }
  for (const auto& warning : page->warnings) require(quorvane_lib::json::is_valid_utf8(warning), "warning is UTF-8");
}

// A folder with a picture, a recording, a FIFO, an outward symlink and a big
// sparse file, made once per process below the temporary folder and removed
// at exit.
struct MarkdownFolder {
  fs::path root;
  fs::path folder;
  MarkdownFolder() {
    std::string templ = (fs::temp_directory_path() / "qv-fuzz-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    folder = root / "notes";
    fs::create_directories(folder / "img");
    std::ofstream(folder / "img" / "a.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "rest";
    std::ofstream(folder / "talk.wav", std::ios::binary)
        << quorvane_lib::commands::audio::encode_recording_wav(std::string(3200, '\0'));
    ::mkfifo((folder / "pipe.png").c_str(), 0600);
    std::ofstream(root / "outside.png") << "x";
    fs::create_symlink(root / "outside.png", folder / "out.png");
    std::ofstream(folder / "big.png").close();
    fs::resize_file(folder / "big.png", 60 * 1024 * 1024);
  }
  ~MarkdownFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

inline const fs::path& markdown_folder() {
  static const MarkdownFolder made;
  return made.folder;
}

inline int fuzz_page_archive(const std::uint8_t* data, std::size_t size) {
  check_page(tr::import_file_as_page("p.quorvane", std::string(reinterpret_cast<const char*>(data), size), std::nullopt));
  return 0;
}

inline int fuzz_markdown_import(const std::uint8_t* data, std::size_t size) {
  check_page(tr::import_file_as_page("f.md", std::string(reinterpret_cast<const char*>(data), size), markdown_folder()));
  return 0;
}

// The first byte picks the reader and its form.
inline int fuzz_stored_records(const std::uint8_t* data, std::size_t size) {
  namespace vault = quorvane_lib::vault;
  namespace json = quorvane_lib::json;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool bytes = data[0] & 1;
  auto run = [&](auto tag) {
    using T = typename decltype(tag)::type;
    auto read = bytes ? vault::read_stored_bytes<T>(text) : vault::read_stored_text<T>(text);
    if (!read) require(json::is_valid_utf8(read.error().text()), "read error is UTF-8");
  };
  switch ((data[0] >> 1) % 10) {
    case 0: run(std::type_identity<vault::Manifest>{}); break;
    case 1: run(std::type_identity<std::vector<vault::FileBlock>>{}); break;
    case 2: run(std::type_identity<vault::InkFile>{}); break;
    case 3: run(std::type_identity<vault::PageInk>{}); break;
    case 4: run(std::type_identity<vault::AudioAnchor>{}); break;
    case 5: run(std::type_identity<vault::PageLayout>{}); break;
    case 6: run(std::type_identity<quorvane_lib::commands::recurrence::Recurrence>{}); break;
    case 7: run(std::type_identity<quorvane_lib::commands::library_element::InkContent>{}); break;
    case 8: run(std::type_identity<quorvane_lib::commands::audio_search::Segment>{}); break;
    default: run(std::type_identity<quorvane_lib::commands::audio_search::Word>{}); break;
  }
  return 0;
}

// A link resolved inside the folder: inside means under it, and the texts
// made of a link are UTF-8 whenever the link is.
inline int fuzz_link_paths(const std::uint8_t* data, std::size_t size) {
  namespace json = quorvane_lib::json;
  const std::string link(reinterpret_cast<const char*>(data), size);
  const fs::path& f = markdown_folder();
  auto target = tr::resolve_import_link(f, f, link);
  if (target.kind == tr::LinkTarget::Kind::inside) {
    const fs::path root = fs::canonical(f);
    require(target.path == root || quorvane_lib::vault::lies_under(target.path, root), "inside stays under the root");
  }
  const std::string decoded = tr::decode_link_path(link);
  if (json::is_valid_utf8(link)) {
    require(json::is_valid_utf8(decoded), "decoded link is UTF-8");
    require(json::is_valid_utf8(tr::link_outside_folder_warning(link)), "warning is UTF-8");
  }
  quorvane_lib::vault::ContentBlock block;
  block.blockType = "image";
  block.attributes = link;
  if (auto found = tr::block_url_attribute(block, "image")) tr::set_block_url_attribute(block, found->attributes, "x");
  return 0;
}

// The calendar reader, in a zone that moves its clocks both ways: every
// refusal is the reader's own, and what it reads keeps its order and bounds.
inline int fuzz_ical(const std::uint8_t* data, std::size_t size) {
  namespace ical = quorvane_lib::commands::study::ical;
  static const date::time_zone* const zone = []() -> const date::time_zone* {
    try {
      return date::locate_zone("Europe/Paris");
    } catch (...) {
      return nullptr;
    }
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = ical::parse_icalendar(text, zone);
  if (!items) {
    require(items.error().kind == quorvane_lib::CommandError::Kind::Invalid, "a refusal is invalid input");
    require(items.error().text.starts_with("iCalendar: "), "a refusal is the reader's");
    return 0;
  }
  require(items->size() <= ical::kMaxCalendarOccurrences, "occurrences stay bounded");
  const bool utf8 = quorvane_lib::json::is_valid_utf8(text);
  const ical::ParsedCalendarItem* previous = nullptr;
  for (const auto& item : *items) {
    require(!item.uid.empty(), "a uid is never empty");
    require(!item.ends_at || *item.ends_at >= item.starts_at, "no item ends before it starts");
    require(item.recurrence_id.empty() || item.recurrence_id == std::to_string(std::stoll(item.recurrence_id)),
            "a recurrence id is a decimal number");
    if (previous) {
      require(previous->uid < item.uid ||
                  (previous->uid == item.uid && !previous->recurrence_id.empty() && !item.recurrence_id.empty() &&
                   std::stoll(previous->recurrence_id) < std::stoll(item.recurrence_id)),
              "items are ordered and unique");
    }
    if (utf8) {
      require(quorvane_lib::json::is_valid_utf8(item.uid) && quorvane_lib::json::is_valid_utf8(item.title) &&
                  quorvane_lib::json::is_valid_utf8(item.location.value_or("")) &&
                  quorvane_lib::json::is_valid_utf8(item.description.value_or("")),
              "texts of UTF-8 input are UTF-8");
    }
    previous = &item;
  }
  return 0;
}

}  // namespace qvfuzz

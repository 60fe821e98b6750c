/*
 * Builds an ImportedPage from file bytes, with the extension alone choosing between the archive
 * and the Markdown path. The archive path first finds the referenced entries and adds up their
 * declared sizes, then reads, checks and hashes them, and finally adopts the blocks under a new
 * id. The Markdown path parses the text, settles title and block order, and then follows local
 * links if a folder is given. Both charge media to a MediaBudget and share one loaded object among
 * links to the same file. Media that fail their checks end an archive import, while a refused
 * local file leaves its Markdown block unchanged.
 */
#include "commands/transfer/import_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <future>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/image/blob.h"
#include "commands/transfer/import_file.h"
#include "commands/transfer/links.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "json/write.h"
#include "vault/package.h"
#include "vault/page_io.h"
#include "vault/trailer.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::transfer {

namespace fs = std::filesystem;

namespace {

// One byte above the limit, so that a read up to the cap can tell an entry exactly at the limit
// from a larger one.
constexpr std::size_t kImageEntryCap = image::kImageLimit + 1;
constexpr std::size_t kRecordingEntryCap = kLinkedRecordingLimit + 1;

CommandError media_too_large() { return vault::page_file_damaged_error("media is too large"); }

// Media bytes an import may still keep.
class MediaBudget {
 public:
  bool take(std::uint64_t bytes) {
    // Compared before subtracting, since left_ is unsigned and would wrap to a huge allowance. A
    // refused take changes nothing.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  // Must follow a successful take of the same amount; there is no upper check here, so an
  // unmatched call would raise the budget.
  void give_back(std::uint64_t bytes) { left_ += bytes; }

 private:
  std::uint64_t left_ = kImportMediaBudget;
};

// Hashing is the longest step of taking the media out of an archive: each
// entry is hashed beside the reading of the next ones, a few at a time.
class BackgroundHashes {
 public:
  BackgroundHashes() = default;
  BackgroundHashes(const BackgroundHashes&) = delete;
  BackgroundHashes& operator=(const BackgroundHashes&) = delete;
  // An import that fails half way still lets the running hashes finish.
  ~BackgroundHashes() {
    // wait rather than get: get rethrows what a hash threw, and an exception leaving a destructor
    // ends the program.
    for (auto& job : running_) job.wait();
  }

  // `keep` holds `bytes` and `into` until the hash is written.
  void hash(std::shared_ptr<void> keep, std::string_view bytes, std::string* into) {
    // With three allowed at once, a fourth call blocks until the oldest finishes, even if a later
    // one is already done. This also bounds the number of threads.
    if (running_.size() >= at_once_) {
      running_.front().get();
      running_.pop_front();
    }
    try {
      // The explicit async policy matters: a deferred job would not start until someone waited for
      // it, and nothing would run beside the reading.
      running_.push_back(std::async(std::launch::async, [keep = std::move(keep), bytes, into] {
        *into = sha256_hex(bytes);
      }));
    } catch (const std::system_error&) {
      *into = sha256_hex(bytes);  // no thread to spare: hashed here
    }
  }
  void wait() {
    // get passes on an exception from a hash, so a normal return means that each digest has been
    // written.
    for (auto& job : running_) job.get();
    running_.clear();
  }

 private:
  const std::size_t at_once_ = import_hashes_at_once();
  std::deque<std::future<void>> running_;
};

}  // namespace

std::size_t import_hashes_at_once() {
  static const std::size_t count = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the count is unknown; the test keeps 0 - 1 from
    // wrapping. One core gives 1, raised to 2; four give 3; eight give 7, lowered to 4.
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 2, 4);
  }();
  return count;
}

namespace {

// An entry of the archive that blocks refer to, found before anything is read.
struct MediaEntry {
  std::string name;
  std::uint64_t declared_size = 0;
};

Result<ImportedPage> import_archive(std::string bytes) {
  auto parsed = vault::read_page_archive(bytes);
  if (!parsed) return std::move(parsed).error();
  const std::string& page_type = parsed->header.pageType;
  // Both types are accepted, but the imported page is always given the text type further down.
  if (page_type != "canvas" && page_type != vault::text_page_type)
    return CommandError::invalid(translate("error.import_page_type", {{"page_type", page_type}}));

  auto opened = vault::open_archive_bytes(bytes);
  if (!opened) return std::move(opened).error();
  ::zip* za = opened->get();

  // Every referenced entry is found and its declared size counted before
  // one byte of media is read: a directory that promises more than the
  // budget is refused at once.
  std::map<std::string, MediaEntry, std::less<>> entries;  // by entry name
  std::vector<std::pair<std::string, std::string>> image_links;      // link, entry
  std::vector<std::pair<std::string, std::string>> recording_links;  // reference, entry
  std::uint64_t declared = 0;
  auto note_entry = [&](const std::string& name, std::uint64_t size) -> Result<void> {
    // An entry named by several links is counted once, just as it is read once later.
    if (entries.contains(name)) return ok();
    entries.emplace(name, MediaEntry{name, size});
    // Each size is capped at one past the budget before it is added, so the sum cannot wrap.
    // Without the cap, a declared size of 2^64 - 1 on top of 5 would come out as 4 and pass.
    declared += std::min<std::uint64_t>(size, kImportMediaBudget + 1);
    if (declared > kImportMediaBudget) return media_too_large();
    return ok();
  };
  std::set<std::string, std::less<>> seen_images;
  for (const auto& block : parsed->blocks) {
    auto link = block_url_attribute(block, "image");
    if (!link || seen_images.contains(link->link)) continue;
    seen_images.insert(link->link);
    auto relative = image::check_vault_image_path(decode_link_path(link->link));
    // A link that is no acceptable vault path is skipped and stays in its block as it is; only an
    // accepted path is looked up under "media/".
    if (!relative) continue;
    const std::string entry = "media/" + *relative;
    auto found = vault::look_up_archive_entry(za, entry);
    // An absent entry is no error: the page is imported without that picture and no key is added
    // to out.images.
    if (found.status == vault::ArchiveEntryRead::Status::missing) continue;
    if (found.status != vault::ArchiveEntryRead::Status::found)
      return vault::page_file_damaged_error(entry + ": " + found.text);
    QV_TRY(note_entry(entry, found.declared_size));
    image_links.emplace_back(link->link, entry);
  }
  std::set<std::string, std::less<>> seen_refs;
  for (const auto& ref : vault::collect_page_audio_refs(parsed->blocks, parsed->ink)) {
    if (seen_refs.contains(ref)) continue;
    seen_refs.insert(ref);
    auto relative = image::parse_vault_relative_path(ref);
    // Stricter than for pictures: a recording reference that does not parse ends the import, while
    // one with an extension other than "wav" is passed over.
    if (!relative) return std::move(relative).error();
    if (relative->extension != "wav") continue;
    const std::string entry = "media/" + relative->path;
    auto found = vault::look_up_archive_entry(za, entry);
    if (found.status == vault::ArchiveEntryRead::Status::missing) continue;
    if (found.status != vault::ArchiveEntryRead::Status::found) return vault::page_file_damaged_error(found.text);
    QV_TRY(note_entry(entry, found.declared_size));
    recording_links.emplace_back(ref, entry);
  }

  ImportedPage out;
  // What was read counts as well, so an understated directory gains nothing.
  MediaBudget budget;
  BackgroundHashes hashes;
  // Keyed by entry, not by link, so two links that lead to one entry cost one read, one budget
  // charge and one hash.
  std::map<std::string, std::shared_ptr<const image::CheckedImage>, std::less<>> images_by_entry;
  for (auto& [link, entry] : image_links) {
    auto shared = images_by_entry.find(entry);
    if (shared == images_by_entry.end()) {
      auto got = vault::read_archive_entry_at_most(za, entry, kImageEntryCap);
      // Refused from its header, as it would be once read up to the cap.
      if (got.status == vault::ArchiveEntryRead::Status::too_large)
        return budget.take(kImageEntryCap) ? image::image_too_large_error() : media_too_large();
      if (got.status != vault::ArchiveEntryRead::Status::read)
        return vault::page_file_damaged_error(entry + ": " + got.text);
      if (!budget.take(got.bytes.size())) return media_too_large();
      auto checked = image::check_image_bytes_unhashed(std::move(got.bytes));
      if (!checked) return vault::page_file_damaged_error(entry + ": " + checked.error().text);
      auto picture = std::make_shared<image::CheckedImage>(std::move(checked).value());
      // The view is taken from the shared object, after the bytes have reached their final place.
      // From here until hashes.wait() another thread may be writing content_hash, so it must not
      // be read.
      hashes.hash(picture, picture->bytes, &picture->content_hash);
      shared = images_by_entry.emplace(entry, std::move(picture)).first;
    }
    out.images.emplace(link, PendingImage{std::nullopt, shared->second});
  }
  std::map<std::string, std::shared_ptr<const audio::PreparedRecording>, std::less<>> recordings_by_entry;
  for (auto& [ref, entry] : recording_links) {
    auto shared = recordings_by_entry.find(entry);
    if (shared == recordings_by_entry.end()) {
      auto got = vault::read_archive_entry_at_most(za, entry, kRecordingEntryCap);
      if (got.status == vault::ArchiveEntryRead::Status::too_large)
        return budget.take(kRecordingEntryCap) ? audio::partial_sample_error() : media_too_large();
      // A failed lookup is reported as a damaged page file, other read failures as an I/O error.
      if (got.status == vault::ArchiveEntryRead::Status::lookup_failed)
        return vault::page_file_damaged_error(got.text);
      if (got.status != vault::ArchiveEntryRead::Status::read) return CommandError::io(got.text);
      if (!budget.take(got.bytes.size())) return media_too_large();
      auto checked = audio::check_recording_wav_unhashed(std::move(got.bytes));
      if (!checked) return std::move(checked).error();
      auto recording = std::make_shared<audio::PreparedRecording>(std::move(checked).value());
      hashes.hash(recording, recording->bytes, &recording->sha256);
      shared = recordings_by_entry.emplace(entry, std::move(recording)).first;
    }
    out.recordings.emplace(ref, shared->second);
  }
  // Must come before the page is handed on: until then content_hash and sha256 may be empty or
  // half written.
  hashes.wait();
  // The archive handle is closed before the buffer it was opened on is freed. Swapping with an
  // empty string releases the memory, which clear() would not promise, before the page is adopted.
  opened->reset();
  std::string().swap(bytes);

  out.title = parsed->header.title;
  out.page_type = std::string(vault::text_page_type);
  out.paper_style = parsed->header.paperStyle;
  out.layout = parsed->header.layout;
  out.heading_numbering = parsed->header.headingNumbering;
  out.icon = parsed->header.icon;
  // adopt_parsed_page consumes parsed, so the header fields are copied out above this line.
  auto adopted = vault::adopt_parsed_page(std::move(parsed).value(), new_id());
  out.blocks = std::move(adopted.blocks);
  out.ink = std::move(adopted.ink);
  out.resolve_mentions = false;
  return out;
}

bool is_level_one_heading(const vault::ContentBlock& block) {
  if (block.blockType != "heading") return false;
  // Attributes that do not parse, or whose level is a string such as "1", simply make the block no
  // title candidate.
  auto attributes = json::parse(block.attributes);
  if (!attributes || !attributes->is_object()) return false;
  const json::Value* level = attributes->find("level");
  return level && level->is_integer() && level->as_i64() == 1;
}

bool has_wav_extension(std::string_view link) {
  // The extension is a view into t, so the decoded text needs a name that lives to the end of the
  // function.
  const std::string t = decoded_slashed_link(link);
  auto extension = file_extension(t);
  return extension && extension->size() == 3 && vault::ascii_lower(*extension) == "wav";
}

// The size a linked file has now, for the budget; none when it cannot be
// asked (the read that follows then refuses it).
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Adds what it can load to page.images and page.recordings, keyed by link text, and rewrites some
// blocks in place. Pictures go first and share one budget with the recordings, so they have first
// claim on it. Refused files are remembered, so a second link to one causes no second read.
void follow_markdown_links(ImportedPage& page, const fs::path& folder) {
  MediaBudget budget;
  // One read per canonical file, whatever the spelling of its links.
  std::map<fs::path, std::shared_ptr<const image::CheckedImage>> images_by_file;
  std::set<fs::path> refused_images;
  for (auto& block : page.blocks) {
    auto link = block_url_attribute(block, "image");
    // Only loaded pictures are in page.images, so a repeated outside link is handled again for
    // each block and each of them loses its link.
    if (!link || page.images.contains(link->link)) continue;
    LinkTarget target = resolve_import_link(folder, folder, link->link);
    if (target.kind == LinkTarget::Kind::inside) {
      auto known = images_by_file.find(target.path);
      if (known == images_by_file.end()) {
        if (refused_images.contains(target.path)) continue;
        // A file past the budget counts as too large: the block keeps its link.
        auto size = regular_file_size(target.path);
        // The size from stat is reserved before the read, so a file that cannot fit is not loaded
        // at all.
        if (!size || *size > image::kImageLimit || !budget.take(*size)) {
          refused_images.insert(target.path);
          continue;
        }
        auto checked = image::check_image_file(target.path.string());
        // The reservation is swapped for the real length, as the file may have changed since the
        // stat: with 10 MB reserved and 12 MB read, 10 go back and 12 are taken. If the check
        // failed, nothing stays charged.
        budget.give_back(*size);
        if (!checked || !budget.take(checked->bytes.size())) {
          refused_images.insert(target.path);
          continue;
        }
        known = images_by_file
                    .emplace(target.path, std::make_shared<const image::CheckedImage>(std::move(checked).value()))
                    .first;
      }
      page.images.emplace(link->link, PendingImage{path_display_name(target.path.string()), known->second});
    } else if (target.kind == LinkTarget::Kind::outside) {
      push_unique(page.warnings, link_outside_folder_warning(link->link));
      // Text already in the block is kept; the placeholder fills only a blank one, which would
      // otherwise show nothing once its link is emptied below.
      if (vault::is_blank(block.content)) block.content = translate("import.image_unavailable");
      set_block_url_attribute(block, std::move(link->attributes), "");
    }
  }

  std::map<fs::path, std::shared_ptr<const audio::PreparedRecording>> recordings_by_file;
  std::set<fs::path> refused_recordings;
  for (auto& block : page.blocks) {
    auto link = block_url_attribute(block, "audio");
    // A bookmark counts as well when its link ends in .wav; it turns into an audio block further
    // down, once its recording has loaded.
    if (!link) link = block_url_attribute(block, "bookmark");
    if (!link || !has_wav_extension(link->link)) continue;
    LinkTarget target = resolve_import_link(folder, folder, link->link);
    if (target.kind == LinkTarget::Kind::outside) {
      push_unique(page.warnings, link_outside_folder_warning(link->link));
      // Unlike a picture, the block keeps its link here; only the warning is added.
      continue;
    }
    if (target.kind != LinkTarget::Kind::inside || refused_recordings.contains(target.path)) continue;
    auto known = recordings_by_file.find(target.path);
    if (known == recordings_by_file.end()) {
      auto size = regular_file_size(target.path);
      if (!size || *size > kLinkedRecordingLimit || !budget.take(*size)) {
        refused_recordings.insert(target.path);
        continue;
      }
      auto bytes = read_import_file(target.path.string(), kLinkedRecordingLimit);
      budget.give_back(*size);
      if (!bytes || !budget.take(bytes->size())) {
        refused_recordings.insert(target.path);
        continue;
      }
      auto checked = audio::check_recording_wav(std::move(bytes).value());
      if (!checked) {
        refused_recordings.insert(target.path);
        continue;
      }
      known = recordings_by_file
                  .emplace(target.path, std::make_shared<const audio::PreparedRecording>(std::move(checked).value()))
                  .first;
    }
    block.blockType = "audio";
    // Only the attributes are moved out of link; its text is still needed as the key two
    // statements on.
    set_block_attribute(block, std::move(link->attributes), "durationMs",
                        json::Value::from_uint(known->second->durationMs));
    page.recordings.insert_or_assign(link->link, known->second);
  }
}

Result<ImportedPage> import_markdown(std::string_view file_name, std::string bytes,
                                     const std::optional<fs::path>& folder) {
  if (!json::is_valid_utf8(bytes))
    return CommandError::invalid(translate("error.import_not_utf8", {{"file", file_name}}));
  std::string_view text = bytes;
  // Drops a UTF-8 byte order mark, which would otherwise stand before the first character and
  // could hide a leading "#".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string page_id = new_id();
  auto parsed = vault::parse_page_file(page_id, text);
  if (!parsed) return std::move(parsed).error();
  // text points into bytes and must not be used after this.
  std::string().swap(bytes);

  ImportedPage out;
  out.blocks = std::move(parsed->blocks);
  out.ink = std::move(parsed->ink);
  // The order of these steps matters. A file holding just "# Trip" gives the title "Trip" and no
  // blocks, so the empty paragraph is added afterwards; numbering comes last so that it runs from
  // 0 without a gap after a removal.
  out.title = take_markdown_title(out.blocks, file_name);
  if (out.blocks.empty()) out.blocks.push_back(vault::new_paragraph_block(page_id));
  for (std::size_t i = 0; i < out.blocks.size(); ++i) out.blocks[i].sortOrder = static_cast<std::int64_t>(i);
  if (folder) follow_markdown_links(out, *folder);
  out.page_type = std::string(vault::text_page_type);
  out.paper_style = "blank";
  out.layout = vault::default_page_layout();
  out.heading_numbering = "none";
  out.resolve_mentions = !parsed->from_appendix;
  return out;
}

}  // namespace

std::string take_markdown_title(std::vector<vault::ContentBlock>& blocks, std::string_view file_name) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!is_level_one_heading(blocks[i])) continue;
    const std::string title(vault::trim(blocks[i].content));
    // A heading without text is passed over, not removed. If the title then comes from a later
    // block, that heading stays in the page too.
    if (title.empty()) continue;
    if (i == 0) {
      // Copied because erase destroys the block, and the id is still needed to find its children.
      const std::string removed = blocks[0].id;
      blocks.erase(blocks.begin());
      // Its children would point at a block that is gone.
      for (auto& block : blocks)
        if (block.parentBlockId == removed) block.parentBlockId.reset();
    }
    return title;
  }
  // "  .md" has a stem of two spaces, which trims to nothing and gives "Untitled"; ".md" is its
  // own stem and is kept as the title.
  const std::string stem(vault::trim(file_stem(file_name)));
  return stem.empty() ? std::string("Untitled") : stem;
}

Result<ImportedPage> import_file_as_page(std::string_view file_name, std::string bytes,
                                         const std::optional<fs::path>& folder) {
  const std::uint64_t limit = import_size_limit(file_name);
  // Checked before the type, so a file of unknown kind over 25 MiB is reported as too large rather
  // than as unknown.
  if (bytes.size() > limit) return import_too_large_error(file_name, limit);
  auto extension = file_extension(file_name);
  const std::string ext = extension ? vault::ascii_lower(json::to_valid_utf8(*extension)) : std::string();
  if (extension && (ext == "md" || ext == "markdown")) return import_markdown(file_name, std::move(bytes), folder);
  // The folder is not passed on: an archive takes its media from its own entries, not from files
  // beside it.
  if (extension && ext == "quorvane") return import_archive(std::move(bytes));
  return CommandError::invalid(translate("error.import_unknown_file", {{"file", file_name}}));
}

}  // namespace quorvane_lib::commands::transfer

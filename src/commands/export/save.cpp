/*
 * Saves an already rendered export from the cache to a path the user picks. save_export finds the
 * cached entry by its token, opens the save dialog on a blocking-pool thread, then runs
 * write_saved_export on the pool and answers with the path as text. The write goes through one
 * order: check attachment names, choose temporary paths, note them in the journal, write the
 * attachments, and write the export itself last. Attachments are known here by a relative name and
 * a source path, so their bytes are read at save time, not when the export was rendered.
 */
#include "commands/export/save.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "commands/export/command_support.h"
#include "commands/export/journal.h"
#include "commands/transfer/import_file.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/read_file.h"
#include "data_location/move/move.h"
#include "diagnostics/log.h"
#include "json/write.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::export_ {

namespace fs = std::filesystem;
namespace rt = platform::runtime;
namespace dialogs = platform::dialogs;

namespace {

// Applied to decoded text, so a cut can't fall inside a multi-byte character. The extension is
// added later and doesn't count towards it.
constexpr std::size_t kNameLimit = 120;  // characters, not bytes

// Covers the control ranges 0 to 31 and 127 to 159, then the punctuation that Windows refuses in
// file names; "/" also matters here, as it would split the name into folders.
bool forbidden_in_name(char32_t c) {
  if (c <= 31 || (c >= 127 && c <= 159)) return true;
  return std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

// Compares the whole name without regard to ASCII case: "com5" matches, while "COM0" and "COM10"
// do not.
bool reserved_device_name(std::string_view name) {
  const std::string upper = [&] {
    std::string out(name);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }();
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Plain relative names only: a name that would land outside the folder is
// refused before anything is written.
Result<void> check_attachment_name(std::string_view name) {
  bool clean = !name.empty() && !name.starts_with('/');
  // The bound is `<=` so that a trailing slash still yields one last, empty part: for "a/" the
  // second round starts at 2, the size, and the name is refused.
  for (std::size_t start = 0; clean && start <= name.size();) {
    auto slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    clean = !part.empty() && part != "." && part != "..";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!clean) return CommandError::invalid("not a path inside the export folder: " + std::string(name));
  return ok();
}

// Appends the name part by part to the folder. The name must have passed check_attachment_name
// first, since nothing here stops ".." from climbing out.
fs::path attachment_target(const fs::path& folder, std::string_view name) {
  fs::path target = folder;
  for (std::size_t start = 0;;) {
    auto slash = name.find('/', start);
    target /= std::string(name.substr(start, slash == std::string_view::npos ? name.npos : slash - start));
    if (slash == std::string_view::npos) return target;
    start = slash + 1;
  }
}

Result<std::string> read_whole_file(const fs::path& path) {
  return read_regular_file(path.string(), UINT64_MAX - 1,
                           CommandError::io(path.string() + ": not a regular file"));
}

// True when the target already holds exactly these bytes.
Result<bool> already_in_place(const fs::path& target, const std::string& bytes) {
  std::error_code ec;
  auto size = fs::file_size(target, ec);
  // A missing target lands here too, as file_size sets the error code. Comparing sizes first
  // spares reading a file that can't match.
  if (ec || size != bytes.size()) return false;
  auto present = read_whole_file(target);
  // Once the size matches, a target that can't be read is an error for the caller rather than a
  // plain "not in place".
  if (!present) return std::move(present).error();
  return *present == bytes;
}

}  // namespace

// Matches lower-case extensions exactly; an unknown one gets the general label with its letters
// raised, so "csv" is shown as "CSV".
std::string export_save_filter(std::string_view extension) {
  if (extension == "md") return "Markdown";
  if (extension == "pdf") return translate("dialog.picker.filter.pdf");
  if (extension == "png") return translate("dialog.picker.filter.image", {{"format", std::string("PNG")}});
  if (extension == "jpg" || extension == "jpeg")
    return translate("dialog.picker.filter.image", {{"format", std::string("JPEG")}});
  if (extension == "webp") return translate("dialog.picker.filter.image", {{"format", std::string("WEBP")}});
  if (extension == "svg") return translate("dialog.picker.filter.image", {{"format", std::string("SVG")}});
  if (extension == "txt") return translate("dialog.picker.filter.text");
  if (extension == "htm" || extension == "html") return translate("dialog.picker.filter.html");
  if (extension == "docx") return translate("dialog.picker.filter.docx");
  if (extension == "quorvane") return translate("dialog.picker.filter.quorvane");
  return translate("dialog.picker.filter.other", {{"format", ascii_upper(extension)}});
}

// Works in a fixed order: replace, collapse, cut, trim, then guard. For example "  a/b:  c. "
// becomes "a b c." after collapsing and "a b c" after trimming.
std::string trim_export_file_name(std::string_view suggested) {
  std::u32string cleaned = vault::decode_utf8(suggested);
  for (char32_t& c : cleaned)
    if (forbidden_in_name(c)) c = U' ';
  const std::string spaced = vault::encode_utf8(cleaned);
  std::string joined;
  for (std::string_view piece : vault::split_white_space(spaced)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  std::u32string name = vault::decode_utf8(joined);
  // The cut comes before the trimming below because it can itself leave a space or dot at the end.
  if (name.size() > kNameLimit) name.resize(kNameLimit);
  while (!name.empty() && (name.back() == U'.' || name.back() == U' ')) name.pop_back();
  std::string out = name.empty() ? std::string("Untitled") : vault::encode_utf8(name);
  // Tested last, on the final text, because the earlier steps can produce such a name: "con." is
  // trimmed to "con" and leaves as "con_".
  if (reserved_device_name(out)) out += '_';
  return out;
}

dialogs::PickerRequest export_save_request(std::string_view suggested_name, std::string_view extension) {
  dialogs::PickerRequest request;
  request.kind = dialogs::PickerKind::Save;
  request.title = translate("dialog.picker.export_page");
  request.suggested_name = trim_export_file_name(suggested_name) + "." + std::string(extension);
  request.filters.push_back({export_save_filter(extension), {"*." + std::string(extension)}});
  return request;
}

// Stops at the first error; attachments written before it stay in the folder. When `temporaries`
// is shorter than the list, as with the default, the missing paths are made on the spot.
Result<void> write_export_files(const fs::path& folder, const std::vector<cache::ExportAttachment>& attachments,
                                const std::vector<fs::path>& temporaries) {
  for (const auto& attachment : attachments) QV_TRY(check_attachment_name(attachment.name));
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const auto& attachment = attachments[i];
    const fs::path target = attachment_target(folder, attachment.name);
    auto bytes = read_whole_file(attachment.source);
    if (!bytes) return std::move(bytes).error();
    auto in_place = already_in_place(target, *bytes);
    if (!in_place) return std::move(in_place).error();
    if (*in_place) continue;
    std::error_code ec;
    // Names may carry folders such as "images/", which need not exist yet. The call reports no
    // error for a folder that is already there.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return CommandError::io(target.parent_path().string() + ": " + ec.message());
    QV_TRY(write_file_atomically(target, *bytes,
                                 i < temporaries.size() ? temporaries[i] : atomic_temporary_path(target)));
  }
  return ok();
}

Result<void> write_saved_export(const fs::path& path, const std::string& bytes,
                                const std::vector<cache::ExportAttachment>& attachments, ExportJournal* journal) {
  fs::path folder = path.parent_path();
  // A bare file name such as "a.pdf" has an empty parent path; "." keeps the attachments in the
  // same working folder.
  if (folder.empty()) folder = ".";
  // Checked here as well as in write_export_files, because the temporary paths below are already
  // built from these names.
  for (const auto& attachment : attachments) QV_TRY(check_attachment_name(attachment.name));
  // Every temporary path is chosen and noted before the first file exists:
  // a crash mid-save leaves nothing the next start does not know of.
  std::vector<fs::path> temporaries;
  for (const auto& attachment : attachments)
    temporaries.push_back(atomic_temporary_path(attachment_target(folder, attachment.name)));
  // The export's own path goes after those of the attachments, so index i still matches attachment
  // i and back() belongs to the export.
  temporaries.push_back(atomic_temporary_path(path));
  if (journal) {
    // A journal that can't be written only costs a warning; the save goes on.
    if (auto noted = journal->add(temporaries); !noted)
      diagnostics::log_backend_warning("cannot note the export in progress: " + fmt_command_error(noted.error()));
  }
  // Wrapped in a lambda so that an early error return leaves only the lambda, and the journal
  // entry below is removed on failure as well as on success. With the export written last, a
  // failed attachment doesn't leave a new document linking to files that were not copied.
  auto written = [&]() -> Result<void> {
    QV_TRY(write_export_files(folder, attachments, temporaries));
    return write_file_atomically(path, bytes, temporaries.back());
  }();
  if (journal) journal->remove(temporaries);
  return written;
}

// Waits on the pool twice, first for the dialog and then for the writing, and checks arguments and
// the cache entry before either.
rt::Task<router::Answer> save_export(std::shared_ptr<router::Call> call) {
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto token = router::read_arg<std::string>(*call, "token");
  if (!token) co_return std::move(token).error();
  auto suggested = router::read_arg<std::string>(*call, "suggestedName");
  if (!suggested) co_return std::move(suggested).error();
  // Looked up before any dialog; the entry's bytes stay ours even if the
  // cache pushes it out meanwhile.
  auto entry = cache::find_cached_export(**exports, *token);
  if (!entry) co_return std::move(entry).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();

  // The picker blocks whoever calls it: a pool thread waits, not a worker.
  auto picking = runtime->spawn_blocking(
      [request = export_save_request(*suggested, entry->extension)] { return dialogs::pick_paths(request); });
  auto picked = co_await picking;
  if (!picked) co_return std::move(picked).error();
  // No chosen path is answered with null, not with an error, and nothing is written.
  if (picked->empty()) co_return router::Answer::null();
  std::vector<fs::path> chosen_only{picked->front()};
  // Converted before writing, so a path that can't be given back as text fails while the disk is
  // still untouched.
  auto local = data_location::picked_paths_to_text(chosen_only);
  if (!local) co_return std::move(local).error();

  fs::path path = picked->front();
  std::string shown = local->front();
  const std::string name = transfer::path_display_name(path.native());
  // A stem equal to the whole name means the user typed no extension: "notes" becomes "notes.pdf"
  // for a PDF export. Both forms of the path get it, so the answer names the file really written.
  if (transfer::file_stem(name) == name) {
    path += "." + entry->extension;
    shown += "." + entry->extension;
  }
  auto journal = call->app()->states.get<ExportJournal>();
  // The job holds its own copy of the path and its own handles to the bytes and attachments. The
  // journal pointer may be null, which write_saved_export accepts.
  auto writing = runtime->spawn_blocking([path, bytes = entry->bytes, attachments = entry->attachments, journal] {
    return write_saved_export(path, *bytes, *attachments, journal.get());
  });
  auto written = co_await writing;
  if (!written) co_return std::move(written).error();
  std::string answer;
  json::append_string(answer, shown);
  co_return router::Answer::json(std::move(answer));
}

}  // namespace quorvane_lib::commands::export_

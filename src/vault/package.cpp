/*
 * Builds and reads page files, which are zip archives holding a mimetype, a manifest, the blocks
 * and the ink. Writing serializes each part and packs them all in memory through
 * pack_zip_in_memory, so the result is a byte string and no file is touched. Reading opens such
 * bytes, pulls each entry through a size cap and checks it before the next is read, stopping at
 * the first failure with a CommandError. The libzip handles sit in owning pointers, and much of
 * the order of calls follows from when libzip takes over a source. A separate helper loads a file
 * from disk, treating a missing one as a normal result.
 */
#include "vault/package.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/buffer.h"
#include "core/i18n.h"
#include "vault/records_json.h"

namespace quorvane_lib::vault {

namespace {

// The reader's texts for a libzip error.
std::string zip_reader_text(int code, const std::string& detail) {
  // Both password codes drop the detail; the other cases append libzip's own text, so an error
  // without a case here reads "invalid Zip archive: " plus that text.
  switch (code) {
    case ZIP_ER_COMPNOTSUPP: return "compression method not supported: " + detail;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return "provided password is incorrect";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK: return "unsupported Zip archive: " + detail;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY: return "i/o error: " + detail;
    default: return "invalid Zip archive: " + detail;
  }
}

std::string zip_error_text(zip_error_t* error) {
  std::string detail = zip_error_strerror(error);
  return zip_reader_text(zip_error_code_zip(error), detail);
}

std::string zip_archive_text(zip_t* za) { return zip_error_text(zip_get_error(za)); }

// Discards rather than closes, so leaving early after an error writes nothing to the target.
struct ArchiveCloser {
  void operator()(zip_t* za) const {
    if (za) zip_discard(za);
  }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFree {
  void operator()(zip_source_t* s) const {
    if (s) zip_source_free(s);
  }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

template <class T>
std::string indented(const T& value) {
  return json::to_indented_string(value);
}

std::string manifest_json(std::string_view page_id, const PageHeader& h) {
  Manifest m;
  m.format = std::string(page_file_format);
  m.version = page_file_version;
  m.pageId = std::string(page_id);
  m.title = h.title;
  m.pageType = h.pageType;
  m.paperStyle = h.paperStyle;
  m.icon = h.icon;
  m.layout = h.layout;
  m.headingNumbering = h.headingNumbering;
  return indented(m);
}

Result<void, std::string> add_entry(zip_t* za, const ZipEntry& entry) {
  // The last argument 0 leaves the buffer with the caller. libzip reads it only when the archive
  // is closed, so the bytes of entry.data must stay alive and unchanged until then.
  zip_source_t* src = zip_source_buffer(za, entry.data.data(), entry.data.size(), 0);
  if (!src) return zip_archive_text(za);
  zip_int64_t idx = zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    // libzip takes over the source only when the add succeeds; after a failure it is still ours to
    // free.
    zip_source_free(src);
    return zip_archive_text(za);
  }
  auto i = static_cast<zip_uint64_t>(idx);
  // DOS date and time words directly: the mtime setter goes through the
  // local time zone and would make packages differ between machines.
  if (zip_set_file_compression(za, i, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, entry.deflate ? 6 : 0) < 0 ||
      zip_file_set_dostime(za, i, 0, 0x0021, 0) < 0)
    return zip_archive_text(za);
  return {};
}

}  // namespace

// Only the surrounding sentence is translated; the detail goes in as given, for instance
// "blocks.json is missing".
CommandError page_file_damaged_error(std::string_view detail) {
  return CommandError::invalid(translate("error.page_file_damaged", {{"detail", detail}}));
}

CommandError page_file_encode_error(std::string_view cause) {
  return CommandError::invalid("cannot encode the page file: " + std::string(cause));
}

std::string quoted_format_name(std::string_view name) { return json::quoted_text(name); }

// Entries land in the archive in the order of the vector. The finished archive is read back out of
// the source it was written to, which is why that source has to outlive the archive handle.
Result<std::string, ZipFailure> pack_zip_in_memory(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return ZipFailure{text};
  }
  zip_t* raw = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (!raw) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return ZipFailure{text};
  }
  zip_error_fini(&error);
  // The archive takes a reference on close; keep ours to read the bytes.
  zip_source_keep(target.get());
  // Declared after target, so on an early return the archive is discarded first and its reference
  // to the source goes before ours.
  Archive za(raw);
  for (const auto& entry : entries) {
    auto added = add_entry(za.get(), entry);
    if (!added) return ZipFailure{std::move(added).error()};
  }
  // The entries are compressed and written here, so errors in their data can first show up at this
  // point. A failed close leaves the archive open, and za then discards it.
  if (zip_close(za.get()) < 0) return ZipFailure{zip_archive_text(za.get())};
  // A successful close has already freed the handle; without the release the deleter would free it
  // again.
  za.release();

  zip_stat_t st;
  if (zip_source_stat(target.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
    return ZipFailure{zip_error_strerror(zip_source_error(target.get()))};
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  if (zip_source_open(target.get()) < 0) return ZipFailure{zip_error_strerror(zip_source_error(target.get()))};
  // The whole archive is asked for in one read, and anything less than the size from the stat
  // counts as a failure.
  zip_int64_t n = bytes.empty() ? 0 : zip_source_read(target.get(), bytes.data(), bytes.size());
  zip_source_close(target.get());
  if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) return ZipFailure{"short read of the built archive"};
  return bytes;
}

Result<std::string> write_page_archive(std::string_view page_id, const PageHeader& header,
                                       const std::vector<ContentBlock>& blocks, const std::optional<PageInk>& ink) {
  const std::string mimetype(page_file_mimetype);
  const std::string manifest = manifest_json(page_id, header);
  const std::string blocks_json = indented(blocks_to_file_records(blocks));
  InkFile ink_file;
  // Without ink the entry is still written, with no layers, because read_page_archive refuses an
  // archive that has no ink.json.
  if (ink) ink_file.layers.push_back(*ink);
  const std::string ink_json = indented(ink_file);

  // The mimetype goes first and uncompressed, so its text stands readable near the start of the
  // file.
  auto packed = pack_zip_in_memory({{"mimetype", mimetype, false},
                                    {"manifest.json", manifest, true},
                                    {"blocks.json", blocks_json, true},
                                    {"ink.json", ink_json, true}});
  if (!packed) return page_file_encode_error(packed.error().text);
  return std::move(packed).value();
}

// Reads only the archive's directory. The size it reports is what the archive claims, not what the
// data turns out to hold, and found means no more than that the entry is listed.
ArchiveEntryRead look_up_archive_entry(zip_t* za, std::string_view name) {
  ArchiveEntryRead out;
  std::string entry(name);
  zip_int64_t idx = zip_name_locate(za, entry.c_str(), 0);
  if (idx < 0) {
    // Absence is kept apart from other lookup errors so that a caller can name the missing entry.
    if (zip_error_code_zip(zip_get_error(za)) == ZIP_ER_NOENT) {
      out.status = ArchiveEntryRead::Status::missing;
    } else {
      out.status = ArchiveEntryRead::Status::lookup_failed;
      out.text = zip_archive_text(za);
    }
    return out;
  }
  const auto index = static_cast<zip_uint64_t>(idx);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) {
    out.status = ArchiveEntryRead::Status::lookup_failed;
    out.text = zip_archive_text(za);
    return out;
  }
  out.declared_size = st.size;
  out.status = ArchiveEntryRead::Status::found;
  return out;
}

// The cap is exclusive: an entry of exactly `most` bytes is too_large, one of `most` - 1 passes.
// Every outcome other than read leaves bytes empty, so a caller never sees part of an entry.
ArchiveEntryRead read_archive_entry_at_most(zip_t* za, std::string_view name, std::size_t most) {
  ArchiveEntryRead out = look_up_archive_entry(za, name);
  if (out.status != ArchiveEntryRead::Status::found) return out;
  // An honest header over the cap is refused before one byte is inflated;
  // one that understates is caught by the cap on the read below.
  if (out.declared_size >= most) {
    out.status = ArchiveEntryRead::Status::too_large;
    return out;
  }
  // The lookup hands back no index, so the name is located once more; it was found a moment ago in
  // the same open archive.
  const zip_uint64_t index = static_cast<zip_uint64_t>(zip_name_locate(za, std::string(name).c_str(), 0));
  zip_stat_t st;
  zip_stat_init(&st);
  st.size = out.declared_size;
  zip_file_t* file = zip_fopen_index(za, index, 0);
  if (!file) {
    out.status = ArchiveEntryRead::Status::lookup_failed;
    out.text = zip_archive_text(za);
    return out;
  }
  // One byte past the declared size is enough to tell an entry whose data
  // outruns its header. The room is reserved once, bounded by `most`: a
  // claimed size only reserves address space, and memory is touched by what
  // is read, so the bytes are never copied into a second buffer. Huge pages:
  // a hundred megabytes of media kept for the insert would otherwise fault
  // in 4 KiB at a time, which costs several times the read.
  const std::size_t limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(most, st.size < UINT64_MAX ? st.size + 1 : st.size));
  std::string& bytes = out.bytes;
  try {
    reserve_large(bytes, limit);
  } catch (const std::bad_alloc&) {
    zip_fclose(file);
    out.status = ArchiveEntryRead::Status::read_failed;
    out.text = "out of memory";
    return out;
  }
  // The buffer grows a piece at a time, and only once what it holds is
  // full: libzip hands out short reads, and each resize zeroes its piece.
  std::size_t len = 0;
  // After the resize there is room for at least one byte, so a read of 0 can only mean the end of
  // the data. For 3 MiB declared the buffer grows to 1, 2 and 3 MiB and then by the one extra
  // byte.
  while (len < limit) {
    if (len == bytes.size()) bytes.resize(len + std::min<std::size_t>(1 << 20, limit - len));
    zip_int64_t n = zip_fread(file, bytes.data() + len, bytes.size() - len);
    if (n < 0) {
      bytes.clear();
      out.status = ArchiveEntryRead::Status::read_failed;
      // The error belongs to the open entry, so its text is copied out before zip_fclose frees it.
      out.text = zip_error_strerror(zip_file_get_error(file));
      zip_fclose(file);
      return out;
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
  }
  // Cuts off the zeroed rest of the last piece, which was sized before it was known how much would
  // arrive.
  bytes.resize(len);
  zip_fclose(file);
  if (len > st.size) {
    bytes.clear();
    out.status = ArchiveEntryRead::Status::read_failed;
    out.text = "its data is longer than its declared size";
    return out;
  }
  out.status = ArchiveEntryRead::Status::read;
  return out;
}

Result<std::string> read_archive_entry(zip_t* za, std::string_view name) {
  std::string entry(name);
  // The cap passed on is exclusive, so adding one lets an entry of exactly max_entry_bytes
  // through.
  ArchiveEntryRead got = read_archive_entry_at_most(za, name, max_entry_bytes + 1);
  switch (got.status) {
    case ArchiveEntryRead::Status::missing: return page_file_damaged_error(entry + " is missing");
    case ArchiveEntryRead::Status::lookup_failed:
    case ArchiveEntryRead::Status::read_failed: return page_file_damaged_error(got.text);
    case ArchiveEntryRead::Status::too_large: return page_file_damaged_error(entry + " is too large");
    case ArchiveEntryRead::Status::found:
    case ArchiveEntryRead::Status::read: break;
  }
  if (got.bytes.size() > max_entry_bytes) return page_file_damaged_error(entry + " is too large");
  return std::move(got.bytes);
}

// The archive reads from the caller's bytes without copying them, so they must outlive the
// returned handle. ZIP_CHECKCONS makes libzip compare the headers with each other and refuse an
// archive in which they disagree.
Result<OpenedArchive> open_archive_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  Source src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!src) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return page_file_damaged_error(text);
  }
  zip_t* raw = zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!raw) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return page_file_damaged_error(text);
  }
  zip_error_fini(&error);
  // Only a successful open takes the source over. Releasing it earlier would leak it on failure,
  // and keeping it would free it twice.
  src.release();  // owned by the archive now
  return OpenedArchive(raw);
}

void OpenedArchiveCloser::operator()(zip_t* za) const {
  if (za) zip_discard(za);
}

// The checks run from the cheapest to the most specific: the kind of file, format name, version,
// the manifest's values, then blocks and ink. All four entries have to be present.
Result<PageArchiveContent> read_page_archive(std::string_view bytes) {
  auto opened = open_archive_bytes(bytes);
  if (!opened) return std::move(opened).error();
  OpenedArchive za = std::move(opened).value();

  auto mimetype = read_archive_entry(za.get(), "mimetype");
  if (!mimetype) return std::move(mimetype).error();
  if (*mimetype != page_file_mimetype) return page_file_damaged_error("this is not a Quorvane page");

  auto manifest_bytes = read_archive_entry(za.get(), "manifest.json");
  if (!manifest_bytes) return std::move(manifest_bytes).error();
  // Format and version are parsed on their own first, so a file from a newer version gets the
  // message saying so even if its full manifest no longer parses. Older version numbers pass.
  auto version = read_stored_bytes<ManifestVersion>(*manifest_bytes);
  if (!version) return page_file_damaged_error(version.error().text());
  if (version->format != page_file_format)
    return page_file_damaged_error("unknown format " + quoted_format_name(version->format));
  if (version->version > page_file_version)
    return CommandError::invalid(
        translate("error.page_file_newer", {{"format", std::to_string(version->version)}}));
  auto manifest = read_stored_bytes<Manifest>(*manifest_bytes);
  if (!manifest) return page_file_damaged_error(manifest.error().text());
  if (auto v = validate_page_layout(manifest->layout); !v) return page_file_damaged_error(v.error().text);
  if (auto v = parse_heading_numbering(manifest->headingNumbering); !v) return page_file_damaged_error(v.error().text);

  auto blocks_bytes = read_archive_entry(za.get(), "blocks.json");
  if (!blocks_bytes) return std::move(blocks_bytes).error();
  auto blocks = read_stored_bytes<std::vector<FileBlock>>(*blocks_bytes);
  // The JSON text is no longer needed once parsed, and dropping it keeps it from sitting in memory
  // beside the records while the ink is read.
  blocks_bytes = std::string();
  if (!blocks) return page_file_damaged_error(blocks.error().text());

  auto ink_bytes = read_archive_entry(za.get(), "ink.json");
  if (!ink_bytes) return std::move(ink_bytes).error();
  auto ink = read_stored_bytes<InkFile>(*ink_bytes);
  if (!ink) return page_file_damaged_error(ink.error().text());
  // Every layer is checked, including those not used below, so one bad layer refuses the whole
  // file.
  for (const auto& layer : ink->layers)
    if (auto v = validate_page_ink(layer); !v) return page_file_damaged_error(v.error().text);

  PageArchiveContent out;
  out.pageId = manifest->pageId;
  out.header = {manifest->title,  manifest->pageType, manifest->paperStyle,
                manifest->icon,   manifest->layout,   manifest->headingNumbering};
  out.blocks = file_records_to_blocks(out.pageId, std::move(blocks).value());
  // Only the first layer without a pdfPageIndex is kept. If none qualifies, the page comes back
  // without ink.
  for (auto& layer : ink->layers) {
    if (!layer.pdfPageIndex) {
      out.ink = std::move(layer);
      break;
    }
  }
  return out;
}

// Moves blocks and ink over to the receiving page with new block ids. The parsed header is not
// part of the result, so a caller who needs it must take it beforehand.
AdoptedContent adopt_parsed_page(PageArchiveContent parsed, std::string_view receiving_page_id) {
  return reassign_block_ids(parsed.pageId, receiving_page_id, std::move(parsed.blocks), std::move(parsed.ink));
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  // A FIFO or device put where a page file belongs must not hang the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only ENOENT counts as absence and gives an empty optional; a file that exists but is empty
    // gives an empty string, and other failures such as denied access are errors.
    if (errno == ENOENT) return std::optional<std::string>();
    return CommandError::io_errno(errno);
  }
  struct stat st {};
  // The check is made on the open descriptor, not the path, so it describes the very file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    return S_ISREG(st.st_mode) ? CommandError::io_errno(err) : CommandError::io(path.string() + " is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arriving before any data was read is no failure; the read is simply repeated.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return CommandError::io_errno(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

}  // namespace quorvane_lib::vault

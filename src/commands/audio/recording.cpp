/*
 * Checks recordings, hashes them and stores them in a vault under their hash. New samples enter
 * through prepare_recording_samples and are borrowed; a whole WAV enters through
 * check_recording_wav and is owned. Either way the result is a PreparedRecording, whose empty
 * `bytes` tells the writer to put the header in front of the samples. The hash must be filled in
 * before write_recording_blob, because it forms both the temporary and the final name.
 * store_recording_asset joins the file with its database row, and the resolve functions lead from
 * a path back to the file.
 */
#include "commands/audio/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/image/blob.h"
#include "commands/image/image.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "db/statement.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::audio {

namespace fs = std::filesystem;

namespace {

// Lowest byte first, as WAV requires on any machine: 32000 is 0x7D00, so four bytes come out as 00
// 7D 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string recording_wav_header(std::uint64_t sample_bytes) {
  std::string h;
  h.reserve(kWavHeaderSize);
  h += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 + n - 8 is n + 36, so 3200 bytes of samples
  // give 3236. The limit of kMaxSampleBytes keeps it within the four bytes.
  put_le(h, sample_bytes + 36, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);
  put_le(h, 1, 2);
  put_le(h, 1, 2);
  put_le(h, 16000, 4);
  // The bytes per second follow from the other fields: 16000 samples of 2 bytes each. A change to
  // the rate, channels or sample width must also reach this line, the block size below and both
  // duration formulas.
  put_le(h, 32000, 4);
  put_le(h, 2, 2);
  put_le(h, 16, 2);
  h += "data";
  put_le(h, sample_bytes, 4);
  return h;
}

std::string encode_recording_wav(std::string_view samples) {
  // Reserved after the header is in place: assigning it afterwards would
  // drop the reservation, and the samples would be copied again and again
  // as the text grows.
  std::string out = recording_wav_header(samples.size());
  out.reserve(kWavHeaderSize + samples.size());
  out.append(samples);
  return out;
}

Result<PreparedRecording> prepare_recording_samples(std::string_view samples) {
  if (samples.empty()) return CommandError::invalid(translate("error.audio.empty"));
  if (samples.size() % 2) return partial_sample_error();
  if (samples.size() > kMaxSampleBytes) return CommandError::invalid(translate("error.audio.too_long", {{"hours", "4"}}));
  PreparedRecording out;
  out.samples = samples;
  Sha256 digest;
  // Header and samples are hashed in the order they are written, so this equals the hash
  // check_recording_wav takes of the finished file.
  digest.update(recording_wav_header(samples.size()));
  digest.update(samples);
  out.sha256 = finish_sha256_hex(digest);
  // 32000 bytes a second are 32 bytes a millisecond: 3200 bytes last 100 ms, and a remainder is
  // dropped, so 50 bytes count as 1 ms.
  out.durationMs = samples.size() / 32;
  return out;
}

Result<PreparedRecording> check_recording_wav_unhashed(std::string bytes) {
  const std::uint64_t n = bytes.size();
  // The header length is even, so an odd total means a split sample. With odd sizes gone, the
  // smallest file let through is 46 bytes, the header and one sample.
  if (n % 2 || n < kWavHeaderSize + 1 || n > kWavHeaderSize + kMaxSampleBytes) return partial_sample_error();
  // The expected header is built from the file's real length, so a wrong size field, another
  // format or an extra chunk before the data fails this one comparison.
  if (std::string_view(bytes).substr(0, kWavHeaderSize) != recording_wav_header(n - kWavHeaderSize))
    return partial_sample_error();
  PreparedRecording out;
  // Gives the same number as the division by 32 for new samples: 50 bytes are 25 samples, and
  // 25000 / 16000 is 1.
  out.durationMs = ((n - kWavHeaderSize) / 2) * 1000 / 16000;
  out.bytes = std::move(bytes);
  return out;
}

Result<PreparedRecording> check_recording_wav(std::string bytes) {
  auto checked = check_recording_wav_unhashed(std::move(bytes));
  // Hashed only after the check has passed, so refused bytes cost no hashing.
  if (checked) checked->sha256 = sha256_hex(checked->bytes);
  return checked;
}

std::string recording_path(std::string_view sha256) { return "blobs/" + std::string(sha256) + ".wav"; }

CommandError partial_sample_error() { return CommandError::invalid(translate("error.audio.partial_sample")); }

CommandError not_a_recording_error(std::string_view path) {
  return CommandError::invalid(translate("error.audio.not_a_recording", {{"path", path}}));
}

std::optional<fs::path> resolve_recording_file(const fs::path& vault, std::string_view path) {
  auto parsed = image::parse_vault_relative_path(path);
  if (!parsed || parsed->extension != "wav") return std::nullopt;
  return vault::canonical_vault_file(vault, parsed->path);
}

Result<std::string> write_recording_blob(const fs::path& vault, const PreparedRecording& prepared) {
  const std::string path = recording_path(prepared.sha256);
  std::error_code ec;
  fs::create_directories(vault, ec);
  if (ec) return CommandError::io(ec.message());
  // Both folders are made canonical so that the check below compares real locations: a "blobs"
  // that links out of the vault is refused before anything is written there.
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return CommandError::io(ec.message());
  fs::create_directory(root / "blobs", ec);
  if (ec) return CommandError::io(ec.message());
  const fs::path folder = fs::canonical(root / "blobs", ec);
  if (ec) return CommandError::io(ec.message());
  if (!vault::lies_under(folder, root) || !fs::is_directory(folder, ec)) return not_a_recording_error(path);

  // Same name, same content: a file of the right size already there is that
  // recording, and writing and syncing a copy only to drop it is skipped.
  if (auto existing = resolve_recording_file(root, path)) {
    // Only the size is compared and the content is not read; 3200 bytes of samples need a file of
    // 3244.
    struct stat seen {};
    if (::stat(existing->c_str(), &seen) == 0 && static_cast<std::uint64_t>(seen.st_size) == prepared.file_size())
      return path;
  }
  const fs::path target = folder / (prepared.sha256 + ".wav");
  // The fresh id in the name keeps two saves of the same recording from sharing a temporary file.
  const fs::path temporary = folder / ("." + prepared.sha256 + "." + new_id() + ".tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return CommandError::io_errno(errno);
  auto written = prepared.bytes.empty() ? write_to_descriptor(fd, recording_wav_header(prepared.samples.size()))
                                        : write_to_descriptor(fd, prepared.bytes);
  if (written && prepared.bytes.empty()) written = write_to_descriptor(fd, prepared.samples);
  // The sync must stay ahead of the link and the rename below; after them, the final name could
  // exist before its data had reached the disk.
  if (written && ::fsync(fd) != 0) written = CommandError::io_errno(errno);
  ::close(fd);
  auto drop = [&] { ::unlink(temporary.c_str()); };
  if (!written) {
    drop();
    return std::move(written).error();
  }
  temporary_file_written(temporary);
  // Unlike rename, link fails when the name is taken, so a file another save has just finished is
  // not overwritten here but examined below. Once linked, the content stays under the final name
  // when the temporary one is dropped.
  if (::link(temporary.c_str(), target.c_str()) == 0) {
    drop();
    return path;
  }
  // Saved before drop, whose unlink may change errno.
  const int err = errno;
  if (err != EEXIST) {
    drop();
    return CommandError::io_errno(err);
  }
  // Same name, same content: a file of the right size is that recording.
  auto existing = resolve_recording_file(root, path);
  // The name is taken, yet it does not resolve to a regular file inside the vault, as with a
  // directory; that is refused, not replaced.
  if (!existing) {
    drop();
    return not_a_recording_error(path);
  }
  struct stat seen {};
  if (::stat(existing->c_str(), &seen) == 0 && static_cast<std::uint64_t>(seen.st_size) == prepared.file_size()) {
    drop();
    return path;
  }
  // A short file left under the name (not by us) is replaced whole.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int rename_err = errno;
    drop();
    return CommandError::io_errno(rename_err);
  }
  // The rename has used up the temporary name, so nothing is left to drop.
  return path;
}

Result<std::string> store_recording_asset(sqlite3* conn, std::string_view page_id, const PreparedRecording& prepared) {
  auto place = image::page_workspace_vault(conn, page_id);
  if (!place) return std::move(place).error();
  auto path = write_recording_blob(place->second, prepared);
  if (!path) return std::move(path).error();
  // The row comes after the file, so a failed write adds no row. If the insert fails, the file
  // stays in the vault, and a later save of the same content finds it there.
  auto asset = image::insert_asset_row(conn, place->first, page_id, prepared.sha256, "audio/wav", prepared.file_size(),
                                       std::nullopt);
  if (!asset) return std::move(asset).error();
  return path;
}

Result<fs::path> resolve_vault_audio_path(sqlite3* conn, std::string_view page_id, std::string_view path) {
  // Parsed here only for its error: resolve_recording_file gives a bare none for a malformed path
  // and a missing file alike.
  auto parsed = image::parse_vault_relative_path(path);
  if (!parsed) return std::move(parsed).error();
  auto place = image::page_workspace_vault(conn, page_id);
  if (!place) return std::move(place).error();
  auto file = resolve_recording_file(place->second, path);
  if (!file) return not_a_recording_error(path);
  return *file;
}

Result<std::string> find_asset_by_hash(sqlite3* conn, std::string_view page_id, std::string_view sha256) {
  auto id = db::query_one_sql<db::TextColumn>(conn, "SELECT id FROM assets WHERE page_id = ?1 AND content_hash = ?2 LIMIT 1",
                                              db::TwoTexts{std::string(page_id), std::string(sha256)});
  if (!id) return db::to_command_error(id.error());
  return std::move(id).value();
}

}  // namespace quorvane_lib::commands::audio

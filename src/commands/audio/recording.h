// Stored recordings: 16 kHz mono 16-bit PCM behind the one canonical WAV
// header, named by their SHA-256 in a vault's blobs folder.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::audio {

inline constexpr std::size_t kWavHeaderSize = 44;
// Four hours at 32,000 bytes a second.
inline constexpr std::uint64_t kMaxSampleBytes = 460'800'000;

// Either the whole WAV file held here (`bytes`), or the caller's samples
// (`samples`) behind the canonical header, hashed and written without a
// copy; the caller keeps them alive while the recording is used.
struct PreparedRecording {
  std::string bytes;
  std::string_view samples;
  std::string sha256;
  std::uint64_t durationMs = 0;
  std::uint64_t file_size() const { return bytes.empty() ? kWavHeaderSize + samples.size() : bytes.size(); }
};

// The canonical header for `sample_bytes` bytes of samples.
std::string recording_wav_header(std::uint64_t sample_bytes);
std::string encode_recording_wav(std::string_view samples);

// error.audio.empty, error.audio.partial_sample (odd length) or
// error.audio.too_long; else the wrapped, hashed recording.
Result<PreparedRecording> prepare_recording_samples(std::string_view samples);
// The result borrows the samples: a temporary would be gone before the write.
Result<PreparedRecording> prepare_recording_samples(std::string&& samples) = delete;

// A recording read back: the canonical header, at least one whole sample,
// nothing else; error.audio.partial_sample otherwise.
Result<PreparedRecording> check_recording_wav(std::string bytes);
// The same check, with `sha256` left empty for the caller to fill.
Result<PreparedRecording> check_recording_wav_unhashed(std::string bytes);

// "blobs/<sha256>.wav"
std::string recording_path(std::string_view sha256);

CommandError not_a_recording_error(std::string_view path);
// error.audio.partial_sample: not the canonical WAV of whole samples.
CommandError partial_sample_error();

// Stores the file once per content: a synced temporary file linked to its
// name, so a crash never leaves a short file there. An existing file of
// the right size is kept; one of another size is replaced whole.
Result<std::string> write_recording_blob(const std::filesystem::path& vault, const PreparedRecording& prepared);

// The file in the page's vault and an assets row for the page; the path.
Result<std::string> store_recording_asset(sqlite3* conn, std::string_view page_id, const PreparedRecording& prepared);

// The regular `.wav` file a vault-relative path names, when it lies inside
// the vault once links are followed.
std::optional<std::filesystem::path> resolve_recording_file(const std::filesystem::path& vault, std::string_view path);

// The recording file of the page's vault, or the path's refusal.
Result<std::filesystem::path> resolve_vault_audio_path(sqlite3* conn, std::string_view page_id, std::string_view path);

// The first asset of the page with this hash; none is the database error.
Result<std::string> find_asset_by_hash(sqlite3* conn, std::string_view page_id, std::string_view sha256);

}  // namespace quorvane_lib::commands::audio

// The speech model file: where it lies, its check and its download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/transcription/transcriber.h"
#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::transcription::model {

inline constexpr const char* kModelFileName = "ggml-small-q5_1.bin";

// Where the model comes from and what it must be. The built-in one is the
// only source of a release build.
struct ModelSource {
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;
};

const ModelSource& builtin_model_source();
// The source in force: the built-in one, or the test hook's.
ModelSource active_model_source();
// Trusted roots for the download; empty (the system's) but under a test hook.
std::string active_model_ca_file();

#ifdef QUORVANE_TEST_HOOKS
// Replaces the source and the trusted roots of later downloads and checks;
// an empty url restores the built-in source.
void set_test_model_source(ModelSource source, std::string ca_file);
#endif

// The cache folder / "whisper" / the file name; the shell error when the
// cache folder cannot be resolved.
Result<std::filesystem::path> model_file_path();

// `ModelStatus` as JSON, keys in record order; holds the Transcriber's lock
// while it resolves the path, tests the file and copies the job.
Result<std::string> read_model_status(Transcriber& transcriber);

// The file's SHA-256, 64 KiB a read, the cancel flag looked at before each.
Result<std::string> sha256_file(const std::filesystem::path& path, const JobHandle& job);
// Nothing when the file is the expected model; never repairs it.
Result<void> verify_model_file(const std::filesystem::path& path, const JobHandle& job);
// Downloads the model through a ".partial" file that only a complete,
// verified body is renamed from. An existing file is only verified.
Result<void> download_model(const std::filesystem::path& model_path, JobHandle& job);

}  // namespace quorvane_lib::commands::transcription::model

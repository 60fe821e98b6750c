// The updater: our release manifest, the package download, its minisign
// check and the in-place replacement of an AppImage.
//
// The manifest:
//   {"version":"1.2.0",
//    "platforms":{"linux-x86_64":{"url":…,"signature":…},
//                 "linux-x86_64-binary":{…}},
//    "downloads":{"deb":…,"pacman":…,"rpm":…},"urgent":false}
// where "signature" is the whole text of the package's .minisig file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"
#include "launcher/launcher.h"

namespace quorvane_lib::update {

// The entry asked for when the program does not run from an AppImage.
inline constexpr const char* kBinaryTarget = "linux-x86_64-binary";
// The entry of this machine when no target is named.
inline constexpr const char* kDefaultTarget = "linux-x86_64";

// A newer release found in the manifest.
struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the .minisig text
  json::Value manifest;   // the whole manifest, for "downloads" and "urgent"
};

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;  // Base64 of a whole minisign .pub file
  std::string current_version;
  std::optional<std::string> target;  // none: the default entry
  std::chrono::milliseconds timeout{5000};
  // The download's abort below 1 byte/s for this long.
  std::chrono::seconds low_speed_window{60};
};

struct CheckError {
  enum class Kind { Other, TargetNotFound, NoFallback };
  Kind kind = Kind::Other;
  std::string message;
  bool timed_out = false;
};

// The newer release, or none when the running version is current.
Result<std::optional<Release>, CheckError> check_manifest(const UpdaterConfig& config);
// The reading step alone, for a manifest text already fetched.
Result<std::optional<Release>, CheckError> read_manifest(std::string_view text, const UpdaterConfig& config);

using ChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Downloads the release and gives its bytes only after the signature matched
// the public key.
Result<launcher::VerifiedPackage, std::string> download_release(const Release& release, const UpdaterConfig& config,
                                                                const ChunkFn& on_chunk,
                                                                const std::function<void()>& on_finished);

// Checks a minisign signature (legacy "Ed" or prehashed "ED") of `bytes`
// against the Base64 .pub text. The bytes come back as a VerifiedPackage.
Result<launcher::VerifiedPackage, std::string> verify_package(std::string bytes, std::string_view signature,
                                                              std::string_view pubkey_base64);

// Replaces the AppImage at `target` with `bytes`: a temporary file in its
// folder, fsync, mode 0755, rename, fsync of the folder. On failure the old
// file is untouched and no temporary file is left.
Result<void, std::string> install_appimage(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quorvane_lib::update

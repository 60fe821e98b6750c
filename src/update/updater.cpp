/*
 * Finds a newer release, fetches its package, checks it and swaps it into place. check_manifest
 * fetches the manifest and hands its text to read_manifest, which yields a Release only when its
 * version ranks above the running one. download_release fetches that Release's package and passes
 * the body, with the Release's signature and the configured public key, to verify_package, which
 * returns the bytes as a VerifiedPackage. install_appimage stands apart: it takes plain bytes and
 * checks no signature, so verification has to come before it. The steps share no state beyond the
 * config and the values passed along.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ids.h"
#include "core/semver.h"
#include "json/base64.h"
#include "json/parse.h"
#include "platform/http/http.h"

namespace quorvane_lib::launcher {

// The one maker of a VerifiedPackage outside test builds: reached only from
// the good-signature path below.
VerifiedPackage make_verified_package(std::string bytes) { return VerifiedPackage(std::move(bytes)); }

}  // namespace quorvane_lib::launcher

namespace quorvane_lib::update {

namespace {

CheckError check_error(std::string message, CheckError::Kind kind = CheckError::Kind::Other) {
  CheckError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// Null for a non-object as well, so read_manifest can look inside "platforms" without checking its
// type first.
const json::Value* member(const json::Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// A member of the wrong type counts as absent: "version": 12 is reported as a manifest with no
// version.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->string();
}

// The lines of a text, "\r\n" or "\n" ended.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, which must outlive them. A final line end adds no empty line:
  // "a\r\nb\n" gives "a" and "b", while an empty line in the middle is kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  auto bytes = json::base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::move(bytes.value());
}

struct PublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[crypto_sign_PUBLICKEYBYTES];
};

// The key is encoded twice: the outer Base64 holds the .pub text, and the key line inside that
// text is Base64 again.
Result<PublicKey, std::string> read_public_key(std::string_view pubkey_base64) {
  auto file = decode(pubkey_base64);
  if (!file) return std::string("the update public key is not valid");
  std::string text(file->begin(), file->end());
  for (std::string_view line : lines_of(text)) {
    if (line.empty() || line.rfind("untrusted comment:", 0) == 0) continue;
    auto raw = decode(line);
    // The key line decodes to 42 bytes: the letters "Ed", an 8-byte key id and the 32-byte key.
    // The first line that is neither empty nor an untrusted comment must be this one; if it does
    // not fit, later lines are not tried.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd') break;
    PublicKey key;
    std::memcpy(key.key_id, raw->data() + 2, 8);
    std::memcpy(key.key, raw->data() + 10, crypto_sign_PUBLICKEYBYTES);
    return key;
  }
  return std::string("the update public key is not valid");
}

// Gives 0 or the errno of the step that failed, saved before close can overwrite it.
int sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int err = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return err;
}

}  // namespace

Result<std::optional<Release>, CheckError> read_manifest(std::string_view text, const UpdaterConfig& config) {
  auto parsed = json::parse(text);
  if (!parsed) return check_error("the update manifest is not valid JSON: " + parsed.error().text());
  const json::Value& root = parsed.value();
  if (!root.is_object()) return check_error("the update manifest is not a JSON object");
  auto version_text = string_member(root, "version");
  if (!version_text) return check_error("the update manifest has no version");
  auto version = semver::parse_version(*version_text);
  if (!version) return check_error("the update manifest's version is not a valid version: " + *version_text);
  auto current = semver::parse_version(config.current_version);
  if (!current) return check_error("the running version is not a valid version: " + config.current_version);
  // Build metadata names another build of the same release, never a newer one.
  if (semver::compare_precedence(*version, *current) <= 0) return std::optional<Release>();

  // The entries are read only once the version has proved newer, so a manifest without this
  // machine's entry is no error while the running version is current.
  const json::Value* platforms = member(root, "platforms");
  std::string target = config.target.value_or(kDefaultTarget);
  const json::Value* entry = platforms ? member(*platforms, target) : nullptr;
  if (!entry) {
    // The kind tells callers which case they have: TargetNotFound for a target named in the
    // config, NoFallback when the default entry was wanted.
    if (config.target)
      return check_error("the update manifest has no entry for the target " + target, CheckError::Kind::TargetNotFound);
    return check_error("the update manifest has none of the entries: " + target, CheckError::Kind::NoFallback);
  }
  auto url = string_member(*entry, "url");
  auto signature = string_member(*entry, "signature");
  if (!url || !signature) return check_error("the update manifest's entry " + target + " lacks its url or signature");
  Release release;
  release.version = *version_text;
  release.url = *url;
  release.signature = *signature;
  release.manifest = root;
  return std::optional<Release>(std::move(release));
}

// Only a failed request can set timed_out; a refused address, a bad status and an unreadable
// manifest leave it false.
Result<std::optional<Release>, CheckError> check_manifest(const UpdaterConfig& config) {
  if (!platform::http::is_web_address(config.endpoint))
    return check_error("the update address is not an http or https address");
  platform::http::Request request;
  request.url = config.endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.user_agent = "quorvane/" + config.current_version;
  request.timeout = config.timeout;
  request.follow_redirects = true;
  auto response = platform::http::perform(request);
  if (!response) {
    CheckError e = check_error(response.error().message);
    e.timed_out = response.error().timed_out;
    return e;
  }
  if (!response.value().success())
    return check_error("Manifest request failed with status: `" + platform::http::status_text(response.value().status) +
                       "`");
  return read_manifest(response.value().body, config);
}

// Two signatures must hold: one over the package, and the global one over that signature plus the
// trusted comment. The text needs four lines in this order: untrusted comment, signature, trusted
// comment, global signature. Any mismatch returns an error before the bytes are wrapped.
Result<launcher::VerifiedPackage, std::string> verify_package(std::string bytes, std::string_view signature,
                                                              std::string_view pubkey_base64) {
  // sodium_init gives 1 when the library is already running, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return std::string("the signature library cannot start");
  auto key = read_public_key(pubkey_base64);
  if (!key) return key.error();

  auto lines = lines_of(signature);
  if (lines.size() < 4) return std::string("the signature is incomplete");
  if (lines[0].rfind("untrusted comment:", 0) != 0) return std::string("the signature has no untrusted comment");
  auto sig = decode(lines[1]);
  // 74 bytes: two algorithm letters, the 8-byte key id and the 64-byte signature, which therefore
  // starts at offset 10.
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return std::string("the signature is not valid Base64 of a signature");
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return std::string("the signature's algorithm is not supported");
  }
  // The key id is only a label. Comparing it gives a clearer error for a wrong key; the proof is
  // the verification further down.
  if (std::memcmp(sig->data() + 2, key.value().key_id, 8) != 0)
    return std::string("the signature was made with another key");
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].rfind(kTrusted, 0) != 0) return std::string("the signature has no trusted comment");
  std::string_view comment = lines[2].substr(kTrusted.size());
  auto global = decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::string("the signature's global signature is not valid");

  const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(bytes.data());
  unsigned long long signed_size = bytes.size();
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // An "ED" signature covers the 64-byte BLAKE2b hash of the package, an "Ed" signature the
  // package bytes themselves. The digest size must stay at 64, or no prehashed signature would
  // match.
  if (prehashed) {
    crypto_generichash(digest, sizeof digest, signed_bytes, signed_size, nullptr, 0);
    signed_bytes = digest;
    signed_size = sizeof digest;
  }
  if (crypto_sign_verify_detached(sig->data() + 10, signed_bytes, signed_size, key.value().key) != 0)
    return std::string("the signature does not match the package");

  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix. This ties the comment to this one signature, so it cannot be
  // taken from another package.
  std::vector<std::uint8_t> covered(sig->data() + 10, sig->data() + 10 + crypto_sign_BYTES);
  covered.insert(covered.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.value().key) != 0)
    return std::string("the trusted comment does not match the signature");
  return launcher::make_verified_package(std::move(bytes));
}

Result<launcher::VerifiedPackage, std::string> download_release(const Release& release, const UpdaterConfig& config,
                                                                const ChunkFn& on_chunk,
                                                                const std::function<void()>& on_finished) {
  if (!platform::http::is_web_address(release.url))
    return std::string("the download address is not an http or https address");
  platform::http::Request request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.user_agent = "quorvane/" + config.current_version;
  request.follow_redirects = true;
  // Stops a stalled transfer by its speed instead of its total time: with the default window, 60
  // seconds below 1 byte/s end it, while a slow but moving download may go on.
  request.low_speed_window = config.low_speed_window;
  request.low_speed_bytes = 1;
  request.on_chunk = on_chunk;
  auto response = platform::http::perform(request);
  if (!response) return response.error().message;
  if (!response.value().success())
    return "Download request failed with status: `" + platform::http::status_text(response.value().status) + "`";
  // Called after a successful status but before the signature check, so it means that the bytes
  // have arrived, not that they were accepted.
  if (on_finished) on_finished();
  return verify_package(std::move(response.value().body), release.signature, config.pubkey);
}

Result<void, std::string> install_appimage(const std::filesystem::path& target, std::string_view bytes) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link at target is refused here instead of being
  // replaced by the rename.
  if (::lstat(target.c_str(), &st) != 0) return target.string() + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return target.string() + ": the AppImage is not a regular file";
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file sits in the target's own folder because rename is atomic only within one
  // file system. The new id keeps two runs from choosing the same name.
  std::filesystem::path temp = folder / ("." + target.filename().string() + "." + new_id() + ".tmp");

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return temp.string() + ": " + std::strerror(errno);
  int err = 0;
  std::string_view rest = bytes;
  // write may take only part of the data, so the loop goes on with the rest. EINTR is retried; any
  // other error ends the loop.
  while (!rest.empty() && !err) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!err && ::fsync(fd) != 0) err = errno;
  // fchmod sets the mode exactly, whereas a mode given to open is reduced by the umask. The file
  // becomes executable only once it is fully written.
  if (!err && ::fchmod(fd, 0755) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
#ifdef QUORVANE_TEST_HOOKS
  if (!err && std::getenv("QUORVANE_TEST_APPIMAGE_RENAME_FAILS")) err = EIO;
#endif
  // Runs only when every earlier step succeeded. err keeps the first failure, and the branch below
  // then removes the temporary file.
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return target.string() + ": " + std::strerror(err);
  }
  // Makes the rename itself last through a crash. Its result is not passed on, since the new file
  // is already in place.
  sync_folder(folder);
  return {};
}

}  // namespace quorvane_lib::update

/*
 * Finds, checks and downloads the speech model. A download streams into a uniquely named partial
 * file while a second thread hashes the same bytes; size and digest must match the active source
 * and the data must be synced before the file is renamed to its final name. So a file under that
 * name that came from here was complete when it was put there. A file already present is checked
 * by size and then by hash, and left as it is if it fails. Cancelling goes through the job handle,
 * which also receives the progress.
 */
#include "commands/transcription/model/model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/transcription/errors.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "platform/http/http.h"

namespace quorvane_lib::commands::transcription::model {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

#ifdef QUORVANE_TEST_HOOKS
std::mutex g_hook_mutex;
ModelSource g_hook_source;
std::string g_hook_ca_file;
#endif

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor does not close a descriptor that the caller now closes
  // itself.
  int release() { return std::exchange(fd, -1); }
};

// The error code form does not throw: a path that cannot be examined counts as no file.
bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Hashes the body in order on a thread of its own, so that the digest runs
// beside the network and the disk rather than after each piece. Pieces are
// gathered into blocks of kHashBlock bytes, so the two threads meet once a
// block, not once a piece; at most kHashBacklog bytes wait, so memory stays
// flat whatever the size.
class BodyHasher {
 public:
  BodyHasher() : worker_([this] { work(); }) { block_.reserve(kHashBlock); }
  BodyHasher(const BodyHasher&) = delete;
  BodyHasher& operator=(const BodyHasher&) = delete;
  // Also joins when finish was never reached, because destroying a joinable std::thread ends the
  // program.
  ~BodyHasher() { stop(); }

  // block_ belongs to the pushing thread alone, so adding to it needs no lock.
  void push(std::string_view piece) {
    block_.append(piece);
    if (block_.size() >= kHashBlock) hand_over();
  }
  // The digest of every piece pushed.
  std::string finish() {
    // The last block is usually short and must be queued before the worker is told to end. After
    // the join digest_ has a single user and is read without the lock.
    if (!block_.empty()) hand_over();
    stop();
    return finish_sha256_hex(digest_);
  }

 private:
  static constexpr std::size_t kHashBlock = std::size_t(1) << 20;
  // Counted in blocks: eight of 1 MiB or a little more, so about 8 MiB can wait beside the blocks
  // being filled and hashed.
  static constexpr std::size_t kHashBacklog = 8;

  void hand_over() {
    std::string next;
    {
      std::unique_lock lock(mutex_);
      // A full queue makes the pushing thread wait, which slows the download to the speed of the
      // hashing.
      changed_.wait(lock, [&] { return blocks_.size() < kHashBacklog; });
      blocks_.push_back(std::move(block_));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
      changed_.notify_all();
    }
    next.clear();
    next.reserve(kHashBlock);
    block_ = std::move(next);
  }
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The ending flag alone does not stop the worker: it returns only once the queue is empty,
      // so blocks queued before stop are still hashed.
      changed_.wait(lock, [&] { return !blocks_.empty() || ending_; });
      if (blocks_.empty()) return;
      std::string block = std::move(blocks_.front());
      blocks_.pop_front();
      // Hashing runs unlocked, so the pushing thread can queue more meanwhile.
      lock.unlock();
      digest_.update(block);
      lock.lock();
      // Kept for reuse, so a download touches the same few blocks.
      if (spare_.size() < 2) spare_.push_back(std::move(block));
      changed_.notify_all();
    }
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      changed_.notify_all();
    }
    // finish and the destructor both come here; the second time there is nothing left to join.
    if (worker_.joinable()) worker_.join();
  }

  std::string block_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;
  std::vector<std::string> spare_;
  bool ending_ = false;
  Sha256 digest_;
  // Declared last so that the mutex, queue and digest exist before the thread that uses them
  // starts.
  std::thread worker_;
};

// Starts the disk writes of what was written so far every few MiB, so that
// the final fsync finds little left to flush.
constexpr std::uint64_t kWritebackStep = std::uint64_t(8) << 20;

// The download into the already created temporary file; the caller deletes
// the file on failure.
Result<void> download_into(int fd, const ModelSource& source, JobHandle& job) {
  if (job.cancelled()) return transcription_error("cancelled");
  BodyHasher hasher;
  std::uint64_t count = 0;
  std::uint64_t flushed = 0;
  // on_piece can only answer true or false, so the reason for a stop is carried out through this.
  std::optional<CommandError> piece_error;
  platform::http::StreamRequest request;
  request.url = source.url;
  request.protocols = "https";
  request.connect_timeout = std::chrono::seconds(30);
  request.timeout = std::chrono::seconds(1800);
  request.follow_redirects = true;
  request.ca_file = active_model_ca_file();
  request.poll_interval = std::chrono::milliseconds(100);
  request.cancel = &job.cancel;
  request.on_piece = [&](std::string_view piece) {
    count += piece.size();
    // A body longer than the model is refused before the piece is written.
    if (count > source.bytes) {
      piece_error = transcription_error("checksum");
      return false;
    }
    hasher.push(piece);
    if (auto written = write_to_descriptor(fd, piece); !written) {
      piece_error = std::move(written).error();
      return false;
    }
    // Each call covers only the bytes since the last one. Its result is ignored, since it is only
    // a head start and fsync makes the final decision.
    if (count - flushed >= kWritebackStep) {
      (void)::sync_file_range(fd, static_cast<off_t>(flushed), static_cast<off_t>(count - flushed),
                              SYNC_FILE_RANGE_WRITE);
      flushed = count;
    }
    // Rounded down: 95,042,743 of 190,085,487 bytes is still 49, and 100 appears only with the
    // last byte. The zero test avoids a division by zero.
    job.set_progress(source.bytes == 0 ? 100 : static_cast<std::uint32_t>(count * 100 / source.bytes));
    return true;
  };
  auto end = platform::http::stream_get(request);
  // Joins the worker before the outcome is looked at; after a failed transfer the digest is simply
  // not used.
  const std::string digest = hasher.finish();
  if (!end) return transcription_failure(kPhaseDownload, end.error().message);
  switch (*end) {
    case platform::http::StreamEnd::Cancelled:
      return transcription_error("cancelled");
    case platform::http::StreamEnd::Stopped:
      if (piece_error) return std::move(*piece_error);
      return transcription_error("cancelled");
    case platform::http::StreamEnd::Complete:
      break;
  }
  // A cancel that arrives after the last piece still counts, as the transfer itself ended
  // normally.
  if (job.cancelled()) return transcription_error("cancelled");
  if (count != source.bytes) return transcription_error("checksum");
  if (digest != source.sha256) return transcription_error("checksum");
  // Must come before the caller's rename, or a crash could leave the final name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) return CommandError::io_errno(errno);
  return ok();
}

}  // namespace

const ModelSource& builtin_model_source() {
  static const ModelSource source{
      "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
      "ggml-small-q5_1.bin",
      190'085'487, "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb"};
  return source;
}

ModelSource active_model_source() {
#ifdef QUORVANE_TEST_HOOKS
  std::lock_guard lock(g_hook_mutex);
  // The url alone tells whether a hook is set, here and for the CA file, so a hooked source
  // without one is ignored.
  if (!g_hook_source.url.empty()) return g_hook_source;
#endif
  return builtin_model_source();
}

std::string active_model_ca_file() {
#ifdef QUORVANE_TEST_HOOKS
  std::lock_guard lock(g_hook_mutex);
  if (!g_hook_source.url.empty()) return g_hook_ca_file;
#endif
  return {};
}

#ifdef QUORVANE_TEST_HOOKS
void set_test_model_source(ModelSource source, std::string ca_file) {
  std::lock_guard lock(g_hook_mutex);
  g_hook_source = std::move(source);
  g_hook_ca_file = std::move(ca_file);
}
#endif

Result<fs::path> model_file_path() {
  auto cache = platform::shell::resolve_app_cache_folder();
  if (!cache) return std::move(cache).error();
  return *cache / "whisper" / kModelFileName;
}

Result<std::string> read_model_status(Transcriber& transcriber) {
  ModelSource source = active_model_source();
  auto slot = transcriber.job.lock_ignoring_poison();
  auto path = model_file_path();
  if (!path) return std::move(path).error();
  nlohmann::ordered_json status;
  status["model"] = kModelFileName;
  status["modelSha256"] = source.sha256;
  status["modelBytes"] = source.bytes;
  // Says only that a regular file is there; its size and hash are not checked for a status.
  status["ready"] = regular_file_at(*path);
  if (slot->has_value()) {
    nlohmann::ordered_json job;
    job["id"] = (*slot)->id;
    job["phase"] = (*slot)->phase;
    job["progress"] = (*slot)->handle->current_progress();
    status["job"] = std::move(job);
  } else {
    status["job"] = nullptr;
  }
  return status.dump();
}

Result<std::string> sha256_file(const fs::path& path, const JobHandle& job) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return CommandError::io_errno(errno);
  Sha256 digest;
  std::vector<char> buffer(kReadPiece);
  for (;;) {
    if (job.cancelled()) return transcription_error("cancelled");
    ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      // An interrupted read is tried again through the top of the loop, so the cancel flag is seen
      // first.
      if (errno == EINTR) continue;
      return CommandError::io_errno(errno);
    }
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return finish_sha256_hex(digest);
}

Result<void> verify_model_file(const fs::path& path, const JobHandle& job) {
  ModelSource source = active_model_source();
  if (!regular_file_at(path)) return transcription_error("model");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return CommandError::io_errno(errno);
  // The cheap size test comes first, so a truncated file is refused without reading it all.
  if (static_cast<std::uint64_t>(info.st_size) != source.bytes) return transcription_error("checksum");
  auto digest = sha256_file(path, job);
  if (!digest) return std::move(digest).error();
  if (digest->size() != 64 || *digest != source.sha256) return transcription_error("checksum");
  return ok();
}

Result<void> download_model(const fs::path& model_path, JobHandle& job) {
  ModelSource source = active_model_source();
  const fs::path folder = model_path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CommandError::io(ec.message());
  if (regular_file_at(model_path)) return verify_model_file(model_path, job);

  // In the same folder as the target, so the rename stays on one file system and is atomic; the
  // new id keeps two downloads from writing to one file.
  const fs::path partial = folder / (std::string(kModelFileName) + "." + new_id() + ".partial");
  Fd file{::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (file.fd < 0) return CommandError::io_errno(errno);
  auto downloaded = download_into(file.fd, source, job);
  if (downloaded) {
    int fd = file.release();
    // Closed by hand because close can still report a write error, which the destructor would
    // swallow. The descriptor is released first so it is not closed twice.
    if (::close(fd) != 0) downloaded = CommandError::io_errno(errno);
  }
  if (downloaded && ::rename(partial.c_str(), model_path.c_str()) != 0) downloaded = CommandError::io_errno(errno);
  if (!downloaded) {
    // Still open only when the download itself failed; after a failed close or rename it is
    // already -1.
    if (file.fd >= 0) ::close(file.release());
    ::unlink(partial.c_str());
  }
  return downloaded;
}

}  // namespace quorvane_lib::commands::transcription::model

/*
 * Delays and merges page file rewrites, so that a burst of requests for one page ends in few
 * writes. schedule_page_file_rewrite records a request in a shared queue and wakes a background
 * thread, which takes a due page, marks the queue busy and rewrites the file without holding the
 * queue's lock. flush_page_file_rewrites keeps that thread from taking pages, waits for the one in
 * progress and writes the pending rest on its caller's thread. The queue's mutex guards its
 * contents, and clearing busy or flushing must be followed by a notify, since the other side may
 * be waiting for it.
 */
#include "commands/content/page_file_rewriter.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "commands/content/page_links.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "reports/report_warning.h"

namespace quorvane_lib::commands::content {

namespace {

// start_lock guards the queue pointer and app_lock the application. The application is held weakly
// so that the detached thread does not keep it alive.
struct RewriterState {
  std::mutex start_lock;
  std::shared_ptr<PageFileRewriteQueue> queue;  // set once the thread was asked for
  std::mutex app_lock;
  std::weak_ptr<platform::shell::App> app;
};

RewriterState& rewriter() {
  static RewriterState* state = new RewriterState();  // lives until the process ends, like the thread
  return *state;
}

// Null when no application was set or it is already gone; rewrite_one_page_file turns that into an
// error.
platform::shell::AppHandle current_app() {
  std::lock_guard lock(rewriter().app_lock);
  return rewriter().app.lock();
}

void warn(const std::string& message) {
  diagnostics::log_backend_warning(message);
  reports::report_warning("backend", LogLevel::Warn, message);
}

std::string error_text(const CommandError& error) { return error.message(); }

// Decides afresh from the queue after each wake, so spurious wakes do no harm. The caller must
// clear busy once the page is done.
std::string wait_next_page_file_rewrite(PageFileRewriteQueue& queue) {
  std::unique_lock lock(queue.lock);
  for (;;) {
    if (queue.contents.flushing) {
      queue.wake.wait(lock);
      continue;
    }
    NextRewrite next = take_due_page_file_rewrite(queue.contents, RewriteClock::now());
    if (auto* page = std::get_if<std::string>(&next)) {
      // Set under the same hold of the lock that took the page out of pending, so a flush cannot
      // find the page neither pending nor in progress.
      queue.contents.busy = true;
      return std::move(*page);
    }
    // A new request notifies, so a nearer deadline cuts this wait short.
    if (auto* until = std::get_if<RewriteInstant>(&next)) queue.wake.wait_until(lock, *until);
    else queue.wake.wait(lock);
  }
}

void run_page_file_rewriter(std::shared_ptr<PageFileRewriteQueue> queue) {
  // The kernel keeps 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), std::string("page-file-rewriter").substr(0, 15).c_str());
  for (;;) {
    std::string page = wait_next_page_file_rewrite(*queue);
    Result<void> done = CommandError::invalid("the database is not open");
    // An exception leaving a thread function would end the process.
    try {
      done = rewrite_one_page_file(current_app(), page);
    } catch (const std::exception& e) {
      done = CommandError::shell(e.what());
    }
    if (!done) warn("cannot rewrite the file of page " + page + " after an ink change: " + error_text(done.error()));
    {
      // Also reached after a failed rewrite; with busy left set, a flush would wait forever.
      std::lock_guard lock(queue->lock);
      queue->contents.busy = false;
    }
    queue->wake.notify_all();
  }
}

// The lock covers both the test and the creation, so two first requests cannot start two threads.
std::shared_ptr<PageFileRewriteQueue> start_page_file_rewriter() {
  auto& state = rewriter();
  std::lock_guard lock(state.start_lock);
  if (state.queue) return state.queue;
  state.queue = std::make_shared<PageFileRewriteQueue>();
  try {
    std::thread(run_page_file_rewriter, state.queue).detach();
  } catch (const std::exception& e) {
    // Requests still accumulate; the close-time flush writes them.
    warn(std::string("cannot start the page file rewriter: ") + e.what());
  }
  return state.queue;
}

// Creates nothing, so a close before any request finds null and has nothing to flush.
std::shared_ptr<PageFileRewriteQueue> started_queue() {
  std::lock_guard lock(rewriter().start_lock);
  return rewriter().queue;
}

}  // namespace

// The caller holds the queue's lock when the contents are shared. Requests at 0 s and 0.8 s give a
// deadline of 1.8 s, and steady requests from 0 s on are cut off at 10 s. If the page's last
// rewrite began at 20 s, a request at 21 s is due at 25 s, not 22 s.
void record_page_file_rewrite(PageFileRewriteContents& contents, std::string_view page_id, RewriteInstant now) {
  std::optional<RewriteInstant> last;
  if (auto it = contents.recent.find(page_id); it != contents.recent.end()) last = it->second;
  auto it = contents.pending.find(page_id);
  if (it == contents.pending.end()) it = contents.pending.emplace(std::string(page_id), PendingRewrite{now, now}).first;
  RewriteInstant earliest = now + rewrite_settle_delay;
  if (last) earliest = std::max(earliest, *last + rewrite_min_gap);
  it->second.deadline = std::min(earliest, it->second.first + rewrite_max_delay);
}

// A deadline equal to now counts as due. With a due at 3 s and b at 5 s, a call at 2 s returns the
// instant 3 s, and one at 3 s returns a.
NextRewrite take_due_page_file_rewrite(PageFileRewriteContents& contents, RewriteInstant now) {
  if (contents.pending.empty()) return std::monostate{};
  auto due = std::min_element(contents.pending.begin(), contents.pending.end(),
                              [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
  if (due->second.deadline > now) return due->second.deadline;
  // Copied first, because the erase destroys the key it comes from.
  std::string page = due->first;
  contents.pending.erase(due);
  contents.recent[page] = now;
  return page;
}

void set_page_file_rewriter_app(platform::shell::AppHandle app) {
  std::lock_guard lock(rewriter().app_lock);
  rewriter().app = app;
}

void schedule_page_file_rewrite(std::string_view page_id, RewriteInstant now) noexcept {
  try {
    auto queue = start_page_file_rewriter();
    {
      std::lock_guard lock(queue->lock);
      record_page_file_rewrite(queue->contents, page_id, now);
    }
    queue->wake.notify_all();
  } catch (const std::exception& e) {
    warn("cannot schedule the page file rewrite of page " + std::string(page_id) + ": " + e.what());
  }
}

// Holds the database lock through the whole rewrite, so neither caller may hold the queue's lock
// here, or requests would stall behind it.
Result<void> rewrite_one_page_file(const platform::shell::AppHandle& app, std::string_view page_id) {
  auto database = app ? app->states.get<db::Database>() : nullptr;
  if (!database) return CommandError::invalid("the database is not open");
  auto guard = db::lock_database(*database);
  if (!guard) return std::move(guard).error();
  return refresh_page_file_and_index((*guard)->get(), page_id);
}

Result<void> flush_page_file_rewrites(const platform::shell::AppHandle& app) {
  auto queue = started_queue();
  if (!queue) return ok();
  std::map<std::string, PendingRewrite, std::less<>> taken;
  {
    std::unique_lock lock(queue->lock);
    // Lets another flush finish first. Setting flushing before the wait for busy stops the thread
    // from taking a further page in between.
    queue->wake.wait(lock, [&] { return !queue->contents.flushing; });
    queue->contents.flushing = true;
    queue->wake.wait(lock, [&] { return !queue->contents.busy; });
    // Takes each pending page whatever its deadline. Requests arriving from now on go into the
    // emptied map and wait until flushing is cleared.
    taken.swap(queue->contents.pending);
  }
  std::vector<std::string> failed;
  for (const auto& [page, _] : taken) {
    Result<void> done = ok();
    try {
      done = rewrite_one_page_file(app, page);
    } catch (const std::exception& e) {
      done = CommandError::shell(e.what());
    }
    if (!done) {
      warn("cannot rewrite the file of page " + page + " at close: " + error_text(done.error()));
      failed.push_back(page);
    }
  }
  {
    std::lock_guard lock(queue->lock);
    auto now = RewriteClock::now();
    // A page requested again during the flush keeps the time of that first request, so its 10 s
    // limit still counts from there.
    for (const auto& page : failed) record_page_file_rewrite(queue->contents, page, now);
    queue->contents.flushing = false;
  }
  // Wakes the background thread as well as any flush waiting for its turn.
  queue->wake.notify_all();
  return ok();
}

}  // namespace quorvane_lib::commands::content

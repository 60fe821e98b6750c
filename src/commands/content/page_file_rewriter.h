// Rewriting page files in the background after ink changes, once a page's
// changes have settled, and flushing what is still pending at close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::content {

using RewriteClock = std::chrono::steady_clock;
using RewriteInstant = RewriteClock::time_point;

inline constexpr auto rewrite_settle_delay = std::chrono::seconds(1);
inline constexpr auto rewrite_min_gap = std::chrono::seconds(5);
inline constexpr auto rewrite_max_delay = std::chrono::seconds(10);

struct PendingRewrite {
  RewriteInstant first;
  RewriteInstant deadline;
};

struct PageFileRewriteContents {
  std::map<std::string, PendingRewrite, std::less<>> pending;
  std::map<std::string, RewriteInstant, std::less<>> recent;  // start of each page's last rewrite
  bool busy = false;
  bool flushing = false;
};

struct PageFileRewriteQueue {
  std::mutex lock;
  std::condition_variable wake;
  PageFileRewriteContents contents;
};

// The bookkeeping of one request: due 1 s after the latest request, not
// sooner than 5 s after the page's last rewrite began, and not later than
// 10 s after the first request still waiting.
void record_page_file_rewrite(PageFileRewriteContents& contents, std::string_view page_id, RewriteInstant now);

// The page to rewrite now (taken out of pending, its start recorded), or the
// earliest deadline to wait for, or nothing pending at all.
using NextRewrite = std::variant<std::monostate, std::string, RewriteInstant>;
NextRewrite take_due_page_file_rewrite(PageFileRewriteContents& contents, RewriteInstant now);

// The application whose database the rewrites use; set once at start.
void set_page_file_rewriter_app(platform::shell::AppHandle app);

// Records a request, starting the thread "page-file-rewriter" on first use.
// Never fails toward its caller.
void schedule_page_file_rewrite(std::string_view page_id, RewriteInstant now) noexcept;

// Rewrites every pending page now. Each failure is logged and reported and
// only the failed pages wait again; the database holds their content, so
// the close goes on.
Result<void> flush_page_file_rewrites(const platform::shell::AppHandle& app);

// One page, under the database lock.
Result<void> rewrite_one_page_file(const platform::shell::AppHandle& app, std::string_view page_id);

}  // namespace quorvane_lib::commands::content

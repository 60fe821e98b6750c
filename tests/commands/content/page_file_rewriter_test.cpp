#include "commands/content/page_file_rewriter.h"

#include <gtest/gtest.h>

namespace content = quorvane_lib::commands::content;
using content::NextRewrite;
using content::PageFileRewriteContents;
using content::RewriteInstant;
using std::chrono::milliseconds;

namespace {

RewriteInstant at(std::int64_t ms) { return RewriteInstant(milliseconds(ms)); }

std::optional<std::int64_t> deadline_ms(const PageFileRewriteContents& c, const std::string& page) {
  auto it = c.pending.find(page);
  if (it == c.pending.end()) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(it->second.deadline.time_since_epoch()).count();
}

// Requests every `step` ms from `from` to `until` (inclusive); the page is
// taken whenever it is due, the way the thread would.
std::vector<std::int64_t> run_timeline(PageFileRewriteContents& c, std::int64_t from, std::int64_t until,
                                       std::int64_t step) {
  std::vector<std::int64_t> starts;
  for (std::int64_t t = from; t <= until; t += 1) {
    NextRewrite next = content::take_due_page_file_rewrite(c, at(t));
    if (std::holds_alternative<std::string>(next)) starts.push_back(t);
    if ((t - from) % step == 0) content::record_page_file_rewrite(c, "p", at(t));
  }
  return starts;
}

}  // namespace

TEST(PageFileRewriter, SingleRequestIsDueOneSecondLater) {
  PageFileRewriteContents c;
  content::record_page_file_rewrite(c, "p", at(1000));
  EXPECT_EQ(deadline_ms(c, "p"), 2000);
  EXPECT_TRUE(std::holds_alternative<RewriteInstant>(content::take_due_page_file_rewrite(c, at(1999))));
  EXPECT_EQ(std::get<std::string>(content::take_due_page_file_rewrite(c, at(2000))), "p");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(content::take_due_page_file_rewrite(c, at(2001))));
}

TEST(PageFileRewriter, SteadyRequestsAreBoundedByTenAndFiveSeconds) {
  PageFileRewriteContents c;
  // Requests every 0.5 s for 30 s: the first rewrite starts 10 s after the
  // first request; each later one 10 s after its own first request, which is
  // past the 5 s gap.
  auto starts = run_timeline(c, 0, 30000, 500);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{10000, 20000, 30000}));
  // The request at 30 s came as that rewrite began: it waits the 5 s gap.
  auto tail = run_timeline(c, 30001, 40000, 100000);
  EXPECT_EQ(tail, (std::vector<std::int64_t>{35000}));
}

TEST(PageFileRewriter, RequestSoonAfterARewriteWaitsForTheGap) {
  PageFileRewriteContents c;
  content::record_page_file_rewrite(c, "p", at(0));
  ASSERT_EQ(std::get<std::string>(content::take_due_page_file_rewrite(c, at(1000))), "p");
  content::record_page_file_rewrite(c, "p", at(3000));  // 2 s after the rewrite began
  EXPECT_EQ(deadline_ms(c, "p"), 6000);
}

TEST(PageFileRewriter, EarlierDeadlineFirstAndFirstRequestKept) {
  PageFileRewriteContents c;
  content::record_page_file_rewrite(c, "late", at(0));
  content::record_page_file_rewrite(c, "early", at(100));
  content::record_page_file_rewrite(c, "late", at(500));  // pushes "late" to 1500
  EXPECT_EQ(std::get<std::string>(content::take_due_page_file_rewrite(c, at(2000))), "early");
  EXPECT_EQ(std::get<std::string>(content::take_due_page_file_rewrite(c, at(2000))), "late");
  EXPECT_EQ(c.pending.size(), 0u);
  EXPECT_EQ(c.recent.size(), 2u);
}

TEST(PageFileRewriter, FlushWithoutAnyRequestDoesNothing) {
  // No request was scheduled in this test binary before this point.
  EXPECT_TRUE(content::flush_page_file_rewrites(nullptr));
}

#include "reports/report_warning.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <set>

#include "core/poison.h"
#include "reports/client/client.h"
#include "reports/consent.h"
#include "reports/scrub.h"

namespace quorvane_lib::reports {

namespace {

constexpr std::size_t kMessageChars = 10000;
constexpr std::size_t kCrumbsKept = 40;

// The keys of the warnings sent in this run.
Poisonable<std::set<std::string>>& sent_warnings() {
  static Poisonable<std::set<std::string>> sent;
  return sent;
}

bool is_word_character(UChar32 c) {
  if (c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string warning_grouping_text(std::string_view scrubbed) {
  std::string out;
  out.reserve(scrubbed.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(scrubbed.data());
  const auto length = static_cast<std::int32_t>(scrubbed.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !is_word_character(c)) {
      out.append(scrubbed.substr(start, i - start));
      continue;
    }
    // A whole word, then "#" when it holds an ASCII digit.
    bool digit = c >= '0' && c <= '9';
    std::int32_t end = i;
    while (end < length) {
      std::int32_t next = end;
      UChar32 d;
      U8_NEXT(bytes, next, length, d);
      if (d < 0 || !is_word_character(d)) break;
      digit = digit || (d >= '0' && d <= '9');
      end = next;
    }
    if (digit) out.push_back('#');
    else out.append(scrubbed.substr(start, end - start));
    i = end;
  }
  return out;
}

void report_warning(std::string_view target, LogLevel level, std::string_view message,
                    const std::vector<Crumb>& crumbs) noexcept {
  try {
    if (!report_consent()) return;
    auto client = client::current_client();
    if (!client) return;
    std::string scrubbed = scrub_home_paths(message);
    std::string grouping = warning_grouping_text(scrubbed);
    std::string key = "warning:";
    key.append(target).append(":").append(grouping);
    {
      auto sent = sent_warnings().lock();
      if (!sent || !(*sent)->insert(std::move(key)).second) return;
    }
    client::Event event = client->new_event();
    event.level = level == LogLevel::Error ? client::Level::Error : client::Level::Warning;
    event.message = truncate_to_chars(scrubbed, kMessageChars);
    event.logger = std::string(target);
    event.fingerprint = std::vector<std::string>{"warning", std::string(target), std::move(grouping)};
    event.tags["layer"] = std::string(target);
    event.tags["kind"] = "warning";
    event.breadcrumbs.values = to_report_breadcrumbs(crumbs, kCrumbsKept);
    client->capture_event(std::move(event));
  } catch (...) {
    // Reporting never fails its caller.
  }
}

}  // namespace quorvane_lib::reports

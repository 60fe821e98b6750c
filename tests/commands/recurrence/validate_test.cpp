// Repeat rules checked and normalised before they are stored.
#include <gtest/gtest.h>

#include "commands/recurrence/validate.h"
#include "core/i18n.h"

namespace {

namespace rec = quorvane_lib::commands::recurrence;
using quorvane_lib::UiLanguage;

// Passes rules with this event start to validate_recurrence, which returns either the normalised
// rule or an error. The table pairs each rule with one of the two outcomes, and the second test
// checks that the messages follow the interface language. The checks run in a fixed order:
// frequency, interval, weekdays, end.
constexpr std::int64_t kStart = 1'767'772'800'000;  // 2026-01-07T08:00:00Z

// Normalising sorts and removes duplicates: weekdays 3, 1, 3 become 1, 3. Daily and monthly rules
// lose their weekdays, but after the range check, so a daily rule with weekday 7 is still refused.
TEST(RepeatRuleValidation, Table) {
  struct Case {
    rec::Recurrence rule;
    std::string want_error;                    // empty: accepted
    std::optional<rec::Recurrence> want_rule;  // when accepted
  } cases[] = {
      {{"daily", 0, {}, std::nullopt, {}}, "recurrence interval must be between 1 and 365", {}},
      {{"daily", 366, {}, std::nullopt, {}}, "recurrence interval must be between 1 and 365", {}},
      {{"daily", 1, {}, std::nullopt, {}}, "", rec::Recurrence{"daily", 1, {}, std::nullopt, {}}},
      {{"monthly", 365, {}, std::nullopt, {}}, "", rec::Recurrence{"monthly", 365, {}, std::nullopt, {}}},
      {{"daily", 1, {7}, std::nullopt, {}}, "recurrence weekdays must be 0 (Monday) to 6", {}},
      {{"weekly", 1, {3, 1, 3}, std::nullopt, {}}, "", rec::Recurrence{"weekly", 1, {1, 3}, std::nullopt, {}}},
      {{"daily", 1, {2, 6}, std::nullopt, {}}, "", rec::Recurrence{"daily", 1, {}, std::nullopt, {}}},
      {{"monthly", 2, {0}, std::nullopt, {5, 2, 5}}, "", rec::Recurrence{"monthly", 2, {}, std::nullopt, {2, 5}}},
      {{"weekly", 1, {}, kStart, {}}, "", rec::Recurrence{"weekly", 1, {}, kStart, {}}},
      {{"weekly", 1, {}, kStart - 1, {}}, "recurrence must not end before the event starts", {}},
      {{"Daily", 1, {}, std::nullopt, {}}, "unknown recurrence frequency: Daily", {}},
      {{"", 1, {}, std::nullopt, {}}, "unknown recurrence frequency: ", {}},
      // Several faults: the first in the order of the checks.
      {{"Weekly", 0, {7}, kStart - 1, {}}, "unknown recurrence frequency: Weekly", {}},
      {{"weekly", 0, {7}, kStart - 1, {}}, "recurrence interval must be between 1 and 365", {}},
      {{"monthly", 1, {7}, kStart - 1, {}}, "recurrence weekdays must be 0 (Monday) to 6", {}},
  };
  for (const auto& c : cases) {
    const auto got = rec::validate_recurrence(c.rule, kStart);
    if (c.want_error.empty()) {
      // Must stop on failure, since the next line dereferences the result.
      ASSERT_TRUE(got) << c.rule.freq << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want_rule);
    } else {
      ASSERT_FALSE(got) << c.want_error;
      // code() is compared as text; EXPECT_EQ would compare the pointers of C strings.
      EXPECT_STREQ(got.error().code(), "invalid");
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

TEST(RepeatRuleValidation, FrenchTexts) {
  quorvane_lib::set_ui_language(UiLanguage::French);
  const auto interval = rec::validate_recurrence({"daily", 0, {}, std::nullopt, {}}, kStart);
  const auto frequency = rec::validate_recurrence({"yearly", 1, {}, std::nullopt, {}}, kStart);
  // Reset before the first ASSERT, because a failing one leaves the test at once and would leave
  // French set for later tests.
  quorvane_lib::set_ui_language(UiLanguage::English);
  ASSERT_FALSE(interval);
  ASSERT_FALSE(frequency);
  // The language is English again by now, so the text must have been fixed when the error was
  // made.
  EXPECT_EQ(interval.error().message(), "l’intervalle de répétition doit être compris entre 1 et 365");
  EXPECT_EQ(frequency.error().message(), "fréquence de répétition inconnue\u00a0: yearly");
}

}  // namespace

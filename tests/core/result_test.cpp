/*
 * Tests the macro that unwraps a Result or returns its error from the enclosing function, and the
 * errors that refused builds from a message key. Small functions apply the macro, and one of them
 * reports how far its body ran. Error texts follow the global interface language, so each test
 * sets it before an error is made.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/i18n.h"
#include "core/refusal.h"

using namespace quorvane_lib;

namespace {

Result<int> parse_count(const std::string& text) {
  // The empty check is needed on its own: find_first_not_of finds nothing in "" either, and
  // std::stoi would then throw.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return refused("error.unknown.event", {{"value", text}});
  return std::stoi(text);
}

// Counts how far it got, so a test sees that an error ends the body at once.
Result<int> sum_of(const std::string& a, const std::string& b, int& reached) {
  reached = 0;
  QV_ASSIGN_OR_RETURN(auto first, parse_count(a));
  reached = 1;
  QV_ASSIGN_OR_RETURN(const auto second, parse_count(b));
  reached = 2;
  return first + second;
}

// The preprocessor splits macro arguments at commas inside angle brackets and braces, so the macro
// must join the pieces back into one expression.
Result<std::size_t> keys_of(const std::string& a) {
  // An expression with commas outside parentheses.
  QV_ASSIGN_OR_RETURN(auto map, Result<std::map<std::string, int>>(std::map<std::string, int>{{a, 1}}));
  return map.size();
}

}  // namespace

TEST(AssignOrReturn, BindsTheValueOrReturnsTheFirstError) {
  set_ui_language(UiLanguage::English);
  struct Case {
    std::string a, b;
    int reached;
    std::optional<int> sum;
    std::string message;
  };
  const Case cases[] = {
      {"2", "40", 2, 42, ""},
      {"x", "40", 0, std::nullopt, "unknown event: x"},
      {"2", "", 1, std::nullopt, "unknown event: "},
  };
  for (const Case& c : cases) {
    // A start value that sum_of never sets, so 0 means the body did begin.
    int reached = -1;
    auto sum = sum_of(c.a, c.b, reached);
    EXPECT_EQ(reached, c.reached) << c.a << "+" << c.b;
    // Stops the test on a mismatch, because the branches below read the value or the error without
    // asking again.
    ASSERT_EQ(sum.has_value(), c.sum.has_value()) << c.a << "+" << c.b;
    if (c.sum) {
      EXPECT_EQ(*sum, *c.sum);
    } else {
      EXPECT_EQ(sum.error().kind, CommandError::Kind::Invalid);
      EXPECT_EQ(sum.error().message(), c.message);
    }
  }
  EXPECT_EQ(keys_of("k").value(), 1u);
}

TEST(Refused, IsTheInvalidErrorInTheLanguageOfTheCall) {
  set_ui_language(UiLanguage::French);
  CommandError french = refused("error.unknown.event", {{"value", "e1"}});
  set_ui_language(UiLanguage::English);
  CommandError english = refused("error.unknown.event", {{"value", "e1"}});
  EXPECT_EQ(english, CommandError::invalid("unknown event: e1"));
  EXPECT_EQ(french.code(), std::string("invalid"));
  // The text is fixed when the error is made: it is still French here, although the language has
  // been English since before the second error.
  EXPECT_EQ(french.message(), "événement inconnu\u00a0: e1");
}

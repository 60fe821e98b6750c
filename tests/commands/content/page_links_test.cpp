/*
 * Checks which titles collect_link_titles takes from double brackets: distinct, case-sensitive,
 * trimmed even of Unicode spaces, and ended by the first closing pair, so an inner "[[" stays in
 * the title.
 */
#include "commands/content/page_links.h"

#include <gtest/gtest.h>

namespace content = quorvane_lib::commands::content;

TEST(LinkTitles, Table) {
  struct Case {
    const char* body;
    std::set<std::string> titles;
  } cases[] = {
      {"[[Plan]] and [[Plan]] and [[ Plan ]]", {"Plan"}},
      {"[[plan]] [[Plan]]", {"plan", "Plan"}},
      {"[[]] [[   ]] [[open", {}},
      {"[[a [[b]]", {"a [[b"}},
      {"[[A  B]]", {"A  B"}},
      {"[[\u00a0Ideas\u3000]]", {"Ideas"}},
      {"no links ]] here [[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(content::collect_link_titles(c.body), c.titles) << c.body;
}

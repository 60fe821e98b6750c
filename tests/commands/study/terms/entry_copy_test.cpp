// The period lists of a copied timetable: one prepared statement for every
// class, the periods in their order, and nothing but the error when a read
// fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/terms/terms.h"
#include "test_support/statement_trace.h"

namespace {

using namespace qvtest::planner;
namespace terms = quorvane_lib::commands::study::terms;
using terms::EntryCopy;
using terms::SourceEntry;

// Holds three classes of one term. Class one has three periods linked out of order, the period id
// of class two is not valid UTF-8, and class three has a single period. A loop over them therefore
// meets a good read, a failing one and one that must not be reached.
struct EntryCopyTest : ::testing::Test {
  PlannerDb t;
  void SetUp() override {
    t.exec(
        "INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);"
        "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'S', 0, 0);"
        "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES"
        " ('late', 'w1', 'L', 600, 660, 0, 0), ('b-early', 'w1', 'E', 480, 540, 0, 0),"
        " ('a-early', 'w1', 'E', 480, 520, 0, 0), (CAST(X'FF' AS TEXT), 'w1', 'Bad', 700, 710, 0, 0);"
        "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at)"
        " VALUES ('one', 'w1', 't', 's', 0, 0, 0), ('two', 'w1', 't', 's', 1, 0, 0), ('three', 'w1', 't', 's', 2, 0, 0);"
        "INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('one', 'late'), ('one', 'b-early'),"
        " ('one', 'a-early'), ('two', CAST(X'FF' AS TEXT)), ('three', 'late')");
  }
  // Each test prepares the statement once and hands it to collect_entry_slot_ids, which runs it
  // again for each class.
  quorvane_lib::db::Statement statement() {
    return std::move(db::prepare(t.conn, terms::entry_slot_ids_sql)).value();
  }
};

TEST_F(EntryCopyTest, EachCopyTakesItsPeriodsInTheirOrder) {
  auto slots = statement();
  // The class "own" has hours of its own, 480 to 540, and no row in the tables, so its copy gets
  // an empty period list.
  std::vector<SourceEntry> entries = {{"one", "s", 0, "A", std::nullopt, std::nullopt},
                                      {"own", "s", 4, std::nullopt, 480, 540},
                                      {"three", "s", 2, std::nullopt, std::nullopt, std::nullopt}};
  auto copies = terms::collect_entry_slot_ids(entries, slots);
  ASSERT_TRUE(copies) << copies.error().text();
  // Periods follow their start: a-early and b-early at 480, then late at 600. Of the two that
  // start together, a-early comes first; it ends at 520 instead of 540 and also has the smaller
  // id. The copies keep the order of the source entries and drop their ids.
  const std::vector<EntryCopy> expected = {
      {"s", 0, "A", std::nullopt, std::nullopt, {"a-early", "b-early", "late"}},
      {"s", 4, std::nullopt, 480, 540, {}},
      {"s", 2, std::nullopt, std::nullopt, std::nullopt, {"late"}},
  };
  EXPECT_EQ(*copies, expected);
}

TEST_F(EntryCopyTest, NoClassesRunNoStatement) {
  auto slots = statement();
  // The trace is opened after the statement is prepared, so it would show only a run.
  qvtest::Trace trace(t.conn);
  auto copies = terms::collect_entry_slot_ids({}, slots);
  ASSERT_TRUE(copies);
  EXPECT_TRUE(copies->empty());
  EXPECT_TRUE(trace.statements.empty());
}

TEST_F(EntryCopyTest, AFailedReadGivesOnlyItsErrorAndStops) {
  auto slots = statement();
  // The second class is the failing one, so the first has already been read by then. The result
  // still carries only the error and no partial list.
  std::vector<SourceEntry> entries = {{"one", "s", 0, std::nullopt, std::nullopt, std::nullopt},
                                      {"two", "s", 1, std::nullopt, std::nullopt, std::nullopt},
                                      {"three", "s", 2, std::nullopt, std::nullopt, std::nullopt}};
  qvtest::Trace trace(t.conn);
  auto copies = terms::collect_entry_slot_ids(entries, slots);
  ASSERT_FALSE(copies);
  EXPECT_EQ(copies.error().kind, db::DbError::Kind::TextEncoding);
  // The traced text contains the bound values, so searching for a quoted id counts the runs for
  // that class: one for two, without a second attempt, and none for three.
  EXPECT_EQ(trace.count("'two'"), 1u);
  EXPECT_EQ(trace.count("'three'"), 0u);
}

}  // namespace

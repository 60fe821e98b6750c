// Terms ("semesters"): named spans of local calendar days of a workspace,
// never overlapping another term of it, optionally with weeks A and B. Every
// class belongs to one term, and its weekly events run over the term's days.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/terms/records.h"
#include "core/result.h"
#include "db/statement.h"
#include "json/record.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::terms {

struct StudyTerm {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::optional<std::int64_t> starts_on;
  std::optional<std::int64_t> ends_on;
  bool alternates_weeks = false;
  std::uint8_t week_a_offset = 0;
  std::int64_t updated_at = 0;
  bool operator==(const StudyTerm&) const = default;
};
inline auto json_mapping(json::tag<StudyTerm>) {
  return json::record<StudyTerm>(
      "StudyTerm", json::field("id", &StudyTerm::id), json::field("workspaceId", &StudyTerm::workspace_id),
      json::field("name", &StudyTerm::name), json::field("startsOn", &StudyTerm::starts_on),
      json::field("endsOn", &StudyTerm::ends_on), json::field("alternatesWeeks", &StudyTerm::alternates_weeks),
      json::field("weekAOffset", &StudyTerm::week_a_offset), json::field("updatedAt", &StudyTerm::updated_at));
}
std::string serialize_study_term(const StudyTerm& term);

// id, workspace_id, name, starts_on, ends_on, alternates_weeks,
// week_a_offset, updated_at.
db::DbResult<StudyTerm> read_study_term_row(const db::Row& row);

// Name, dates, first-week letter, in that order; answers the trimmed name.
Result<std::string> validate_term_input(std::string_view name, std::int64_t starts_on, std::int64_t ends_on,
                                        std::uint8_t week_a_offset);
// `error.term_overlap` naming the earliest dated term of the workspace that
// shares a day with [starts_on, ends_on], the term `own_id` left out.
Result<void> find_overlapping_term(sqlite3* conn, std::string_view workspace_id,
                                   const std::optional<std::string>& own_id, std::int64_t starts_on,
                                   std::int64_t ends_on);
// Whether a class of the term has a week letter.
Result<bool> term_has_parity_classes(sqlite3* conn, std::string_view term_id);

// A class of the term a timetable is copied from, and its copy.
struct SourceEntry {
  std::string id;
  std::string subject_id;
  std::uint8_t weekday = 0;
  std::optional<std::string> week_parity;
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  bool operator==(const SourceEntry&) const = default;
};
struct EntryCopy {
  std::string subject_id;
  std::uint8_t weekday = 0;
  std::optional<std::string> week_parity;
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  std::vector<std::string> slot_ids;  // by the periods' start minute, then id
  bool operator==(const EntryCopy&) const = default;
};
// The slot query every copy runs, prepared once by the caller.
inline constexpr std::string_view entry_slot_ids_sql =
    "SELECT es.slot_id FROM study_timetable_entry_slots es JOIN study_time_slots sl ON sl.id = es.slot_id "
    "WHERE es.entry_id = ?1 ORDER BY sl.start_minute, sl.id";
// One copy per entry, in order, each with its period ids from `slot_statement`;
// the first failure gives only its error.
db::DbResult<std::vector<EntryCopy>> collect_entry_slot_ids(std::vector<SourceEntry> entries,
                                                            db::Statement& slot_statement);
// The source term's classes by weekday, creation time and id, with their
// periods; `error.term_copy_source_gone` unless it is a term of the workspace.
Result<std::vector<EntryCopy>> load_term_classes_for_copy(sqlite3* conn, std::string_view workspace_id,
                                                          std::string_view source_term_id);

// Dated terms by first day, then name and id; undated ones last.
Result<std::vector<StudyTerm>> list_terms_body(sqlite3* conn, std::string_view workspace_id);
// With `copyFromTermId`, the new term gets a fresh class for each class of
// that term, in its own dates; any class that does not fit fails the whole
// creation.
Result<StudyTerm> create_term_body(sqlite3* conn, const date::time_zone* zone, const NewTerm& term);
// New dates re-plan every class; a new first-week letter alone, only the A/B
// classes; a new name or A/B switch alone, none.
Result<StudyTerm> update_term_body(sqlite3* conn, const date::time_zone* zone, const TermUpdate& term);
// Deletes the term with its classes and their events; answers its workspace.
Result<std::string> delete_term_body(sqlite3* conn, std::string_view term_id);

router::Answer list_terms(router::Call& call);
router::Answer create_term(router::Call& call);
router::Answer update_term(router::Call& call);
router::Answer delete_term(router::Call& call);

}  // namespace quorvane_lib::commands::study::terms

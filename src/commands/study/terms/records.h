// The argument records of the term commands, read as the planner's others
// (commands/study/shared/arguments.h says how).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::terms {

// validate_term_input sets the limits: `ends_on` may equal `starts_on` but not come before it, and
// `week_a_offset` must be 0 or 1. `alternates_weeks` is a wish that copying can override:
// create_term_body turns it on when a copied class has a week parity.
struct NewTerm {
  std::string workspace_id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  std::optional<std::string> copy_from_term_id;
  bool alternates_weeks = false;
  std::uint8_t week_a_offset = 0;
  bool operator==(const NewTerm&) const = default;
};
// The last three fields are marked defaulted, the names and dates are not.
inline auto json_mapping(json::tag<NewTerm>) {
  return json::record<NewTerm>(
      "NewTerm", json::field("workspaceId", &NewTerm::workspace_id), json::field("name", &NewTerm::name),
      json::field("startsOn", &NewTerm::starts_on), json::field("endsOn", &NewTerm::ends_on),
      json::field("copyFromTermId", &NewTerm::copy_from_term_id, json::defaulted),
      json::field("alternatesWeeks", &NewTerm::alternates_weeks, json::defaulted),
      json::field("weekAOffset", &NewTerm::week_a_offset, json::defaulted));
}

// Without a workspace: update_term_body reads it from the stored term and so cannot move a term to
// another one.
struct TermUpdate {
  std::string id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  bool alternates_weeks = false;
  std::uint8_t week_a_offset = 0;
  bool operator==(const TermUpdate&) const = default;
};
// No field is marked defaulted here, unlike in NewTerm, because the update overwrites the week
// settings along with the name and dates.
inline auto json_mapping(json::tag<TermUpdate>) {
  return json::record<TermUpdate>("TermUpdate", json::field("id", &TermUpdate::id),
                                  json::field("name", &TermUpdate::name),
                                  json::field("startsOn", &TermUpdate::starts_on),
                                  json::field("endsOn", &TermUpdate::ends_on),
                                  json::field("alternatesWeeks", &TermUpdate::alternates_weeks),
                                  json::field("weekAOffset", &TermUpdate::week_a_offset));
}

}  // namespace quorvane_lib::commands::study::terms

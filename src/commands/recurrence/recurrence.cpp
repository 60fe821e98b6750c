/*
 * Turns a repeat rule into its compact JSON text and back; the strict reader hands on the parse
 * error, and the column reader built on it drops that error.
 */
#include "commands/recurrence/recurrence.h"

#include "vault/records_json.h"

namespace quorvane_lib::commands::recurrence {

Result<Recurrence, json::Error> read_recurrence(std::string_view text) { return vault::read_stored_text<Recurrence>(text); }

std::optional<Recurrence> parse_stored_recurrence(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto rule = read_recurrence(*text);
  if (!rule) return std::nullopt;
  return std::move(rule).value();
}

std::string recurrence_to_json(const Recurrence& rule) { return json::to_compact_string(rule); }

}  // namespace quorvane_lib::commands::recurrence

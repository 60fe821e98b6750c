#include "commands/recurrence/recurrence.h"

#include "vault/records_json.h"

namespace quorvane_lib::commands::recurrence {

Result<Recurrence, json::Error> read_recurrence(std::string_view text) { return vault::read_stored_text<Recurrence>(text); }

}  // namespace quorvane_lib::commands::recurrence

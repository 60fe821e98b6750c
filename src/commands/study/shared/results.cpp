/*
 * Turns one event or one task into its JSON answer through the record mapping its type declares.
 */
#include "commands/study/shared/results.h"

namespace quorvane_lib::commands::study::shared {

std::string study_event_to_json(const StudyEvent& event) { return json::to_compact_string(event); }

std::string assignment_to_json(const StudyAssignment& assignment) { return json::to_compact_string(assignment); }

}  // namespace quorvane_lib::commands::study::shared

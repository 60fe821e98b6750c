// The road of the timetable's asynchronous commands (periods, terms,
// classes, subjects, days off): each is a `blocking` handler that reads its
// arguments, then hands its body to one of the two functions below.
//
// The road locks the one connection, runs the body, and only after the body
// succeeded marks the task catalog of the workspace the body hands back and
// emits `quorvane://study-changed`. A failed body marks nothing and emits
// nothing; bodies that change several rows open their own transaction
// (db::in_transaction) on the connection they are given.
//
// The command table sets `release_admission_before_answer` on each of these
// commands: the admission covers the body, the mark and the event, not the
// sending of the answer.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::shared {

// What a changing body hands back.
struct StudyChange {
  // The workspace whose task catalog is marked; none when the body marked
  // it itself while it held the lock.
  std::optional<std::string> mark_workspace;
  // The answer's JSON text.
  std::string answer = "null";
};

// When the lock goes: after the event (most commands), or before the mark
// (the period commands), which need no lock.
enum class LockRelease : std::uint8_t { AfterEvent, BeforeMark };

using StudyReadBody = std::function<Result<std::string>(sqlite3* conn)>;
using StudyChangeBody = std::function<Result<StudyChange>(sqlite3* conn)>;

// A list: the body's JSON text, no mark and no event.
router::Answer read_on_study_road(router::Call& call, const StudyReadBody& body);
// A create, update or delete.
router::Answer change_on_study_road(router::Call& call, const StudyChangeBody& body,
                                    LockRelease release = LockRelease::AfterEvent);

}  // namespace quorvane_lib::commands::study::shared

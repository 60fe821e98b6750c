/*
 * Runs a command's body on the locked database connection and wraps its JSON text as the answer.
 * Reads stop there; changes go on to mark the task catalog and emit the change event. Each step
 * returns early on failure, so later steps run only after the earlier ones succeeded.
 */
#include "commands/study/shared/road.h"

#include "commands/study/shared/study_changed.h"
#include "db/open.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::shared {

namespace {

// The managed database, fetched through the application: a program that
// never registered it ends the work without a result.
Result<std::shared_ptr<db::Database>> database_of(router::Call& call) {
  if (auto database = call.app()->states.get<db::Database>()) return database;
  return CommandError::shell("the database state is not registered");
}

}  // namespace

router::Answer read_on_study_road(router::Call& call, const StudyReadBody& body) {
  QV_ASSIGN_OR_RETURN(auto database, database_of(call));
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(*database));
  QV_ASSIGN_OR_RETURN(auto answer, body(guard->get()));
  return router::Answer::json(std::move(answer));
}

router::Answer change_on_study_road(router::Call& call, const StudyChangeBody& body, LockRelease release) {
  QV_ASSIGN_OR_RETURN(auto database, database_of(call));
  // Optional so that the lock can be dropped before the function ends; an early return still
  // releases it through the destructor.
  std::optional<db::DatabaseGuard> guard;
  {
    QV_ASSIGN_OR_RETURN(auto locked, db::lock_database(*database));
    guard.emplace(std::move(locked));
  }
  // A failure leaves here, ahead of the mark and the event.
  QV_ASSIGN_OR_RETURN(auto change, body((*guard)->get()));
  if (release == LockRelease::BeforeMark) guard.reset();
  if (change.mark_workspace) vault::task_catalog::mark_catalog_changed(*change.mark_workspace);
  emit_study_changed(call.app());
  // Does nothing if the lock already went before the mark.
  guard.reset();
  return router::Answer::json(std::move(change.answer));
}

}  // namespace quorvane_lib::commands::study::shared

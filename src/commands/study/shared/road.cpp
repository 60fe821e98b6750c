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
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto guard = db::lock_database(**database);
  if (!guard) return std::move(guard).error();
  auto answer = body((*guard)->get());
  if (!answer) return std::move(answer).error();
  return router::Answer::json(std::move(answer).value());
}

router::Answer change_on_study_road(router::Call& call, const StudyChangeBody& body, LockRelease release) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  std::optional<db::DatabaseGuard> guard;
  {
    auto locked = db::lock_database(**database);
    if (!locked) return std::move(locked).error();
    guard.emplace(std::move(locked).value());
  }
  auto change = body((*guard)->get());
  if (!change) return std::move(change).error();
  if (release == LockRelease::BeforeMark) guard.reset();
  if (change->mark_workspace) vault::task_catalog::mark_catalog_changed(*change->mark_workspace);
  emit_study_changed(call.app());
  guard.reset();
  return router::Answer::json(std::move(change->answer));
}

}  // namespace quorvane_lib::commands::study::shared

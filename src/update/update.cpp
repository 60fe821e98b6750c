#include "update/update.h"

#include "diagnostics/log.h"

namespace quorvane_lib::update {

void spawn_update_task(const platform::shell::AppHandle&, bool) {
  diagnostics::log_backend_info("spawn_update_task: not built yet");
}

}  // namespace quorvane_lib::update

// The commands of the user's saved templates. Each runs as one blocking
// task on the locked database; none emits an event or writes to the log.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::user_template {

router::Answer list_user_templates(router::Call& call);
router::Answer save_as_template(router::Call& call);
router::Answer rename_user_template(router::Call& call);
router::Answer delete_user_template(router::Call& call);
router::Answer instantiate_user_template(router::Call& call);

}  // namespace quorvane_lib::commands::user_template

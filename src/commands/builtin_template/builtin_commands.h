// The commands that list the built-in templates and create one.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::builtin_template {

router::Answer list_builtin_templates(router::Call& call);
router::Answer instantiate_builtin_template(router::Call& call);

}  // namespace quorvane_lib::commands::builtin_template

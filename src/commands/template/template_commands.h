// The command that applies a template document the interface sends.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::templates {

router::Answer instantiate_template(router::Call& call);

}  // namespace quorvane_lib::commands::templates

// The two commands that windows use to take part in an orderly close.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::window {

router::Answer register_close_handler(router::Call& call);
router::Answer acknowledge_close(router::Call& call);

}  // namespace quorvane_lib::commands::window

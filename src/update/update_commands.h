// The update commands.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::update {

router::Answer pending_update(router::Call& call);
router::Answer open_update_download(router::Call& call);
// Blocking: closes, installs and relaunches.
router::Answer install_update(router::Call& call);

}  // namespace quorvane_lib::update

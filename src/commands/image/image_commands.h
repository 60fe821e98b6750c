// The image commands of text pages.
#pragma once

#include "router/call.h"

namespace quorvane_lib::commands::image {

router::Answer import_image_file(router::Call& call);
router::Answer import_image_bytes(router::Call& call);
router::Answer read_vault_image(router::Call& call);

}  // namespace quorvane_lib::commands::image

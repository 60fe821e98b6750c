// The ink commands: layers, strokes, stroke edits and reflow. Each runs as
// one blocking task on the locked database.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::ink {

router::Answer list_ink_layers(router::Call& call);
router::Answer ensure_ink_layer(router::Call& call);
router::Answer list_ink_strokes(router::Call& call);
router::Answer clear_ink_layer(router::Call& call);
router::Answer set_ink_ribbon(router::Call& call);
router::Answer append_ink_stroke(router::Call& call);
router::Answer delete_ink_stroke(router::Call& call);
router::Answer update_ink_stroke_points(router::Call& call);
router::Answer duplicate_ink_strokes(router::Call& call);
router::Answer reflow_ink_layer(router::Call& call);

}  // namespace quorvane_lib::commands::ink

// The recording commands of text pages.
#pragma once

#include "router/call.h"

namespace quorvane_lib::commands::audio {

router::Answer read_vault_audio(router::Call& call);
router::Answer save_audio_recording(router::Call& call);

}  // namespace quorvane_lib::commands::audio

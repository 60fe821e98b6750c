// The commands of speech transcription and of the speech model's download.
#pragma once

#include <memory>

#include "platform/runtime/task.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::transcription {

platform::runtime::Task<router::Answer> transcribe_audio(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> download_transcription_model(std::shared_ptr<router::Call> call);
router::Answer cancel_transcription(router::Call& call);
router::Answer transcription_status(router::Call& call);

}  // namespace quorvane_lib::commands::transcription

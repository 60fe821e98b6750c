// Test builds only: the model source and a scripted engine named by the
// environment, for a program driven from outside, which answers no harness
// command but harness_echo.
#pragma once

#ifdef QUORVANE_TEST_HOOKS

namespace quorvane_lib::commands::transcription {

// QUORVANE_TEST_MODEL_SOURCE and QUORVANE_TEST_FAKE_ENGINE each name a JSON
// file in the argument form of harness_model_source ({url, bytes, sha256,
// caFile}) and harness_fake_engine. Read once, at start; a file that cannot
// be read or used is logged and left out.
void apply_test_seams_from_environment();

}  // namespace quorvane_lib::commands::transcription

#endif

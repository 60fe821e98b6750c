// The message-dialog presenters of the program: GTK dialogs, or in test-hook
// builds with QUORVANE_TEST_DIALOGS=<file> the scripted seam.
#pragma once

namespace quorvane_lib::platform::dialogs {

// Installs the program's presenter; call once on the main thread after gtk_init.
void install_program_message_presenter();

}  // namespace quorvane_lib::platform::dialogs

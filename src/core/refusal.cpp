/*
 * Turns a catalogue key into an invalid-input error carrying its translated text.
 */
#include "core/refusal.h"

namespace quorvane_lib {

CommandError refused(std::string_view key, Placeholders values) { return CommandError::invalid(translate(key, values)); }

}  // namespace quorvane_lib

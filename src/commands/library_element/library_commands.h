// The seven commands of the element library.
#pragma once

#include <string_view>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::library_element {

// A header's decoded value as a finite number above zero; 0 for anything
// else (absent, not a decimal number, zero, negative). Only the header
// reader's own refusals fail.
Result<double> read_positive_number_header(const platform::shell::RawBody& body, std::string_view name);

router::Answer list_library_elements(router::Call& call);
router::Answer save_library_image(router::Call& call);
router::Answer save_library_ink(router::Call& call);
router::Answer read_library_image(router::Call& call);
router::Answer rename_library_element(router::Call& call);
router::Answer delete_library_element(router::Call& call);
router::Answer insert_library_element(router::Call& call);

}  // namespace quorvane_lib::commands::library_element

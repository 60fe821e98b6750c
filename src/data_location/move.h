// The data-folder move as the start sees it: the pending choice, the vault
// paths rebased after a move and the old folder's leftovers.
#pragma once

#include "data_location/move/move.h"
#include "data_location/move/tree.h"

namespace quorvane_lib::data_location {

using move::delete_moved_data_leftovers;
using move::rebase_vault_paths;

}  // namespace quorvane_lib::data_location

// The update found by the update task, waiting to be installed.
#pragma once

#include <optional>
#include <string>

#include "core/poison.h"

namespace quorvane_lib::update {

struct AvailableUpdate {
  std::string version;
  bool ready = false;
  std::string download_url;
  bool urgent = false;
};

struct PendingUpdateSlot {
  std::optional<AvailableUpdate> update;
  bool installing = false;
};

// Managed state; no update pending at start.
struct PendingUpdate {
  Poisonable<PendingUpdateSlot> slot;
};

}  // namespace quorvane_lib::update

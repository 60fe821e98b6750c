// The single-instance facility of the shell: the first process owns the bus
// name and serves ExecuteCallback; a later one forwards its command line to
// the owner and ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::platform::shell {

inline constexpr const char* kSingleInstanceObjectPath = "/app/quorvane/desktop/SingleInstance";
inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";

// Called on the main loop with a forwarded command line (program first).
using SecondLaunchCallback = std::function<void(const std::vector<std::string>& args)>;

enum class InstanceClaim { Owned, Forwarded, NoBus };

// Owns the name (keeping it for the life of the process), or forwards `args`
// and `cwd` to its owner. A failed forward is an error "failed to forward
// arguments to the running instance: <cause>".
Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, const std::string& cwd,
                                            SecondLaunchCallback callback);

#ifdef QUORVANE_TEST_HOOKS
// Replaces the sender's uid lookup (GetConnectionUnixUser).
void inject_sender_uid_lookup(std::function<std::optional<uid_t>(const std::string& sender)> lookup);
#endif

}  // namespace quorvane_lib::platform::shell

// The calendar source commands.
//
// Import and refresh are `task` handlers: the router took the admission;
// the picker, the location's normalisation and the loading of the text run
// before any lock; then the parse and the synchronisation run as one
// blocking job that holds the lock from the synchronisation through the
// catalog mark and `quorvane://study-changed`. A failure writes nothing,
// marks nothing and emits nothing. List and delete are synchronous.
#pragma once

#include <memory>

#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::calendar_sources {

// {workspaceId, name, location?, subjectId?, overwriteLocal?} → CalendarSyncResult.
// A null or blank location opens the file picker.
platform::runtime::Task<router::Answer> import_calendar_source(std::shared_ptr<router::Call> call);
// {sourceId, overwriteLocal?} → CalendarSyncResult.
platform::runtime::Task<router::Answer> refresh_calendar_source(std::shared_ptr<router::Call> call);
// {workspaceId} → [CalendarSource], by name (bytes), then id.
router::Answer list_calendar_sources(router::Call& call);
// {sourceId} → null; the imported events stay.
router::Answer delete_calendar_source(router::Call& call);

}  // namespace quorvane_lib::commands::study::calendar_sources

CREATE TABLE study_calendar_sources (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  location TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('file', 'url')),
  subject_id TEXT REFERENCES study_subjects(id) ON DELETE SET NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (workspace_id, location)
) STRICT;

CREATE TABLE study_calendar_items (
  source_id TEXT NOT NULL REFERENCES study_calendar_sources(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  recurrence_id TEXT NOT NULL,
  event_id TEXT REFERENCES study_events(id) ON DELETE SET NULL,
  baseline TEXT NOT NULL,
  PRIMARY KEY (source_id, uid, recurrence_id)
) STRICT;

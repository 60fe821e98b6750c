ALTER TABLE study_assignments ADD COLUMN remind_at INTEGER;
ALTER TABLE study_events ADD COLUMN remind_at INTEGER;
ALTER TABLE study_events ADD COLUMN grade_id TEXT REFERENCES study_grades(id) ON DELETE SET NULL;

CREATE TABLE IF NOT EXISTS study_tags (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (workspace_id, name)
) STRICT;

CREATE TABLE IF NOT EXISTS study_assignment_tags (
  assignment_id TEXT NOT NULL REFERENCES study_assignments(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES study_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (assignment_id, tag_id)
) STRICT;

CREATE TABLE IF NOT EXISTS study_event_tags (
  event_id TEXT NOT NULL REFERENCES study_events(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES study_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (event_id, tag_id)
) STRICT;

CREATE INDEX IF NOT EXISTS idx_study_assignments_remind ON study_assignments (status, remind_at);
CREATE INDEX IF NOT EXISTS idx_study_events_remind ON study_events (workspace_id, remind_at);
CREATE INDEX IF NOT EXISTS idx_study_assignment_tags_tag ON study_assignment_tags (tag_id);
CREATE INDEX IF NOT EXISTS idx_study_event_tags_tag ON study_event_tags (tag_id);

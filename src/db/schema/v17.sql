CREATE TABLE study_timetable_entries (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  term_id TEXT NOT NULL REFERENCES study_terms(id) ON DELETE CASCADE,
  subject_id TEXT NOT NULL REFERENCES study_subjects(id) ON DELETE CASCADE,
  weekday INTEGER NOT NULL CHECK (weekday BETWEEN 0 AND 6),
  week_parity TEXT CHECK (week_parity IN ('A', 'B')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE study_timetable_entry_slots (
  entry_id TEXT NOT NULL REFERENCES study_timetable_entries(id) ON DELETE CASCADE,
  slot_id TEXT NOT NULL REFERENCES study_time_slots(id),
  PRIMARY KEY (entry_id, slot_id)
) STRICT;

CREATE TABLE study_timetable_entry_events (
  event_id TEXT NOT NULL PRIMARY KEY REFERENCES study_events(id) ON DELETE CASCADE,
  entry_id TEXT NOT NULL REFERENCES study_timetable_entries(id) ON DELETE CASCADE
) STRICT;

CREATE INDEX idx_study_timetable_entries_workspace ON study_timetable_entries (workspace_id, term_id, weekday);
CREATE INDEX idx_study_timetable_entry_slots_slot ON study_timetable_entry_slots (slot_id);
CREATE INDEX idx_study_timetable_entry_events_entry ON study_timetable_entry_events (entry_id);

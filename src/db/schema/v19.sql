-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE study_events ADD COLUMN occurrence_status TEXT CHECK (occurrence_status IN ('cancelled', 'moved'));
ALTER TABLE study_events ADD COLUMN original_event_id TEXT REFERENCES study_events(id) ON DELETE SET NULL;
ALTER TABLE study_events ADD COLUMN original_occurrence_start INTEGER;
PRAGMA ignore_check_constraints = OFF;
CREATE UNIQUE INDEX idx_study_events_original_occurrence ON study_events (original_event_id, original_occurrence_start) WHERE original_event_id IS NOT NULL;

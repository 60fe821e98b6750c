ALTER TABLE study_events ADD COLUMN occurrence_status TEXT CHECK (occurrence_status IN ('cancelled', 'moved'));
ALTER TABLE study_events ADD COLUMN original_event_id TEXT REFERENCES study_events(id) ON DELETE SET NULL;
ALTER TABLE study_events ADD COLUMN original_occurrence_start INTEGER;
CREATE UNIQUE INDEX idx_study_events_original_occurrence ON study_events (original_event_id, original_occurrence_start) WHERE original_event_id IS NOT NULL;

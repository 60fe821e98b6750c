ALTER TABLE study_events ADD COLUMN cancellation_reason TEXT;

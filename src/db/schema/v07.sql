ALTER TABLE study_events ADD COLUMN recurrence TEXT;

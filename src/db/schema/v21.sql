-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE study_timetable_entries ADD COLUMN start_minute INTEGER CHECK (start_minute >= 0 AND start_minute < 1440);
ALTER TABLE study_timetable_entries ADD COLUMN end_minute INTEGER CHECK ((end_minute IS NULL) = (start_minute IS NULL) AND end_minute > start_minute AND end_minute <= 1440);
PRAGMA ignore_check_constraints = OFF;

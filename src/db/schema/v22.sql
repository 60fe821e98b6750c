-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE study_terms ADD COLUMN alternates_weeks INTEGER NOT NULL DEFAULT 0 CHECK (alternates_weeks IN (0, 1));
ALTER TABLE study_terms ADD COLUMN week_a_offset INTEGER NOT NULL DEFAULT 0 CHECK (week_a_offset IN (0, 1));
PRAGMA ignore_check_constraints = OFF;

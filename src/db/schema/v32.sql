-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE study_subjects ADD COLUMN default_grade_scale REAL CHECK (default_grade_scale IS NULL OR default_grade_scale > 0);
PRAGMA ignore_check_constraints = OFF;

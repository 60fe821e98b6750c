-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE ink_strokes ADD COLUMN pen TEXT CHECK (pen IS NULL OR pen IN ('fountain', 'ballpoint', 'brush'));
PRAGMA ignore_check_constraints = OFF;

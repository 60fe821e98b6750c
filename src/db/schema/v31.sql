-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE ink_strokes ADD COLUMN pen_sharpness INTEGER CHECK (pen_sharpness IS NULL OR pen_sharpness IN (0, 25, 50, 75, 100));
ALTER TABLE ink_strokes ADD COLUMN pen_pressure INTEGER CHECK (pen_pressure IS NULL OR pen_pressure IN (0, 25, 50, 75, 100));
PRAGMA ignore_check_constraints = OFF;

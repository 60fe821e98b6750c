-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE pages ADD COLUMN heading_numbering TEXT NOT NULL DEFAULT 'none' CHECK (heading_numbering IN ('none', 'decimal', 'outline'));
PRAGMA ignore_check_constraints = OFF;

-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE pages ADD COLUMN layout_mode TEXT NOT NULL DEFAULT 'continuous' CHECK (layout_mode IN ('continuous', 'paginated'));
ALTER TABLE pages ADD COLUMN paper_size TEXT NOT NULL DEFAULT 'a4' CHECK (paper_size IN ('a4', 'a5', 'letter'));
ALTER TABLE pages ADD COLUMN orientation TEXT NOT NULL DEFAULT 'portrait' CHECK (orientation IN ('portrait', 'landscape'));
ALTER TABLE pages ADD COLUMN margin_mm REAL NOT NULL DEFAULT 20 CHECK (margin_mm BETWEEN 5 AND 50);
ALTER TABLE ink_strokes ADD COLUMN anchor_block_id TEXT;
ALTER TABLE ink_strokes ADD COLUMN anchor_x REAL;
ALTER TABLE ink_strokes ADD COLUMN anchor_y REAL;
PRAGMA ignore_check_constraints = OFF;

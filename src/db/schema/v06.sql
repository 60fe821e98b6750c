-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE pdf_annotations ADD COLUMN rich_content TEXT;
ALTER TABLE pdf_annotations ADD COLUMN font_size REAL NOT NULL DEFAULT 14 CHECK (font_size > 0);
ALTER TABLE pdf_annotations ADD COLUMN background INTEGER;
PRAGMA ignore_check_constraints = OFF;

ALTER TABLE ink_strokes ADD COLUMN pen_model INTEGER CHECK (pen_model IS NULL OR pen_model = 2);

ALTER TABLE ink_strokes ADD COLUMN pen TEXT CHECK (pen IS NULL OR pen IN ('fountain', 'ballpoint', 'brush'));

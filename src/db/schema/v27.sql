ALTER TABLE ink_strokes ADD COLUMN ribbon TEXT CHECK (ribbon IS NULL OR ribbon IN ('hidden', 'revealed'));

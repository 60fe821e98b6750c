ALTER TABLE pdf_annotations ADD COLUMN rich_content TEXT;
ALTER TABLE pdf_annotations ADD COLUMN font_size REAL NOT NULL DEFAULT 14 CHECK (font_size > 0);
ALTER TABLE pdf_annotations ADD COLUMN background INTEGER;

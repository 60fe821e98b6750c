ALTER TABLE pages ADD COLUMN heading_numbering TEXT NOT NULL DEFAULT 'none' CHECK (heading_numbering IN ('none', 'decimal', 'outline'));

ALTER TABLE ink_strokes ADD COLUMN audio_anchor TEXT;

-- Indexes that every open makes when they are missing, without a new schema
-- version: an older build opening the file ignores an extra index.
--
-- The cascade of a deleted block looks up the rows that name it as their
-- parent; without this index each deleted row scans the whole table, so a
-- save that replaces every block of a large page grows quadratically.
CREATE INDEX IF NOT EXISTS idx_blocks_parent_block_id ON blocks (parent_block_id);

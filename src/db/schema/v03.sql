DROP INDEX IF EXISTS idx_assets_workspace_hash;
CREATE INDEX IF NOT EXISTS idx_assets_workspace_hash ON assets (workspace_id, content_hash);

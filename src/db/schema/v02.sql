CREATE TABLE blocks_new (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  parent_block_id TEXT REFERENCES blocks(id) ON DELETE CASCADE,
  block_type TEXT NOT NULL DEFAULT 'paragraph',
  content TEXT NOT NULL DEFAULT '',
  attributes TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

INSERT INTO blocks_new (id, page_id, parent_block_id, block_type, content, attributes, sort_order, created_at, updated_at)
  SELECT id, page_id, parent_block_id, block_type, content, attributes, sort_order, created_at, updated_at FROM blocks;

DROP TABLE blocks;

ALTER TABLE blocks_new RENAME TO blocks;

CREATE INDEX idx_blocks_page ON blocks (page_id, parent_block_id, sort_order);

CREATE TABLE page_versions (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  markdown TEXT NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE page_links (
  source_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  target_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (source_page_id, target_page_id)
) STRICT;

CREATE TABLE collections (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  view_type TEXT NOT NULL DEFAULT 'table' CHECK (view_type IN ('table', 'board', 'gallery', 'list')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE collection_properties (
  id TEXT NOT NULL PRIMARY KEY,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  property_type TEXT NOT NULL CHECK (property_type IN ('text', 'number', 'checkbox', 'date', 'select', 'relation', 'rollup', 'formula')),
  config TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE collection_rows (
  id TEXT NOT NULL PRIMARY KEY,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT 'Untitled',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE collection_values (
  row_id TEXT NOT NULL REFERENCES collection_rows(id) ON DELETE CASCADE,
  property_id TEXT NOT NULL REFERENCES collection_properties(id) ON DELETE CASCADE,
  value TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (row_id, property_id)
) STRICT;

CREATE TABLE search_documents (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (entity_type, entity_id)
) STRICT;

CREATE INDEX idx_page_versions_page ON page_versions (page_id, created_at DESC);
CREATE INDEX idx_page_links_target ON page_links (target_page_id, source_page_id);
CREATE INDEX idx_collections_workspace ON collections (workspace_id, updated_at DESC);
CREATE INDEX idx_collection_properties_collection ON collection_properties (collection_id, sort_order);
CREATE INDEX idx_collection_rows_collection ON collection_rows (collection_id, sort_order);
CREATE INDEX idx_search_documents_workspace ON search_documents (workspace_id, updated_at DESC);

#!/usr/bin/env bash
# Stored user text holding invalid UTF-8 (the bytes ff fe, written by
# sqlite3) reaches list_pages, search_everything and the collection reads as
# U+FFFD, and the rest of each answer is unharmed. An id with such bytes is
# still refused: ids must match exactly.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
call() { qvh 2>/dev/null <<<"{\"id\":1,\"cmd\":\"$1\",\"args\":$2}" | jq -c 'select(.id? == 1) | .ok // .err'; }
# "<text> " then ff fe, as stored text.
damaged() { printf "CAST(X'%s20FFFE' AS TEXT)" "$(printf %s "$1" | od -An -tx1 | tr -d ' \n')"; }

qvh </dev/null >/dev/null 2>&1
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v1', 1, 1), ('w2', 'W2', '/v2', 1, 1);
   INSERT INTO pages (id, workspace_id, title, page_type, icon, created_at, updated_at) VALUES
     ('good', 'w', 'Good ohm', 'markdown', NULL, 1, 20),
     ('bad', 'w', $(damaged Ohm), 'markdown', $(damaged I), 1, 10);
   INSERT INTO search_documents VALUES ('page', 'bad', 'w', 'Ohm', $(damaged 'ohm body'), 10);
   INSERT INTO study_assignments (id, workspace_id, title, description, created_at, updated_at)
     VALUES ('a', 'w', 'Ohm task', $(damaged 'ohm task'), 1, 5);
   INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('c', 'w', $(damaged Parts), 1, 1);
   INSERT INTO collection_properties VALUES ('p', 'c', $(damaged Colour), 'text', '{}', 0);
   INSERT INTO collection_rows VALUES ('r', 'c', $(damaged 'Ohm row'), 0, 1, 1), ('r2', 'c', 'Plain', 1, 1, 1);
   INSERT INTO collection_values VALUES ('r', 'p', $(damaged red)), ('r2', 'p', 'blue');"

expect_eq "list_pages" "$(call list_pages '{"workspaceId":"w"}' | jq -c '[.[] | [.id, .title, .icon]]')" \
  "$(jq -cn '[["good","Good ohm",null],["bad","Ohm \ufffd\ufffd","I \ufffd\ufffd"]]')"

expect_eq "search_everything" "$(call search_everything '{"query":"ohm"}' | jq -c '[.[] | [.entityId, .title, .excerpt]]')" \
  "$(jq -cn '[["good","Good ohm",""],["bad","Ohm \ufffd\ufffd","ohm body \ufffd\ufffd"],["a","Ohm task","ohm task \ufffd\ufffd"],["r","Ohm row \ufffd\ufffd","red \ufffd\ufffd"]]')"

expect_eq "get_collection" "$(call get_collection '{"collectionId":"c"}' |
  jq -c '[.collection.name, [.properties[].name], [.rows[] | [.title, .values.p]]]')" \
  "$(jq -cn '["Parts \ufffd\ufffd",["Colour \ufffd\ufffd"],[["Ohm row \ufffd\ufffd","red \ufffd\ufffd"],["Plain","blue"]]]')"
expect_eq "list_collections" "$(call list_collections '{"workspaceId":"w"}' | jq -c '[.[].name]')" \
  "$(jq -cn '["Parts \ufffd\ufffd"]')"

# Nothing was rewritten: the stored bytes are as they were.
expect_eq "stored title" "$(q "SELECT hex(title) FROM pages WHERE id = 'bad'")" 4F686D20FFFE

q "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ($(damaged id), 'w2', 'Kept', 1, 1)"
expect_eq "damaged id" "$(call list_pages '{"workspaceId":"w2"}' | jq -c .code)" '"database"'
finish

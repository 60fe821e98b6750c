#!/usr/bin/env bash
# Collections through the harness: refusals with their exact texts, row
# positions, value replacement, cascades, list order and computed columns.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }

qvh </dev/null >/dev/null 2>&1
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v1', 1, 1), ('w2', 'W2', '/v2', 1, 1);
   INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('c', 'w', 'C', 1, 1);
   INSERT INTO collection_properties VALUES ('gone', 'c', 'Gone', 'text', '{}', 9);
   DELETE FROM collection_properties WHERE id = 'gone';"

# Each line: a command with its arguments, then the exact answer.
while IFS='|' read -r cmd args want; do
  [ -z "$cmd" ] && continue
  out=$(qvh <<<"{\"id\":1,\"cmd\":\"$cmd\",\"args\":$args}" 2>/dev/null)
  expect_eq "$cmd $args" "$(answer "$out" 1 | jq -c '.err // .ok')" "$want"
done <<'CASES'
create_collection|{"workspaceId":"w","name":"N","viewType":"Table"}|{"code":"invalid","message":"unknown collection view: Table"}
update_collection|{"collectionId":"c","name":"N","viewType":"grid"}|{"code":"invalid","message":"unknown collection view: grid"}
add_collection_property|{"collectionId":"c","name":"P","propertyType":"Number"}|{"code":"invalid","message":"unknown property type: Number"}
update_collection_property|{"propertyId":"gone","name":"   ","config":"{}"}|{"code":"invalid","message":"a property needs a name"}
update_collection_property|{"propertyId":"gone","name":"Name","config":"{}"}|{"code":"invalid","message":"unknown property: gone"}
get_collection|{"collectionId":"missing"}|{"code":"database","message":"database error: Query returned no rows"}
update_collection|{"collectionId":"missing","name":"N","viewType":"board"}|null
update_collection_row|{"rowId":"missing","title":"T"}|null
delete_collection_row|{"rowId":"missing"}|null
delete_collection_property|{"propertyId":"missing"}|null
delete_collection|{"collectionId":"missing"}|null
get_collection|{"collectionId":"c"}|{"collection":{"id":"c","workspaceId":"w","name":"C","viewType":"table","updatedAt":1},"properties":[],"rows":[]}
add_collection_row|{"collectionId":"missing","title":"T"}|{"code":"database","message":"database error: FOREIGN KEY constraint failed"}
create_collection|{"workspaceId":"nope","name":"N","viewType":"list"}|{"code":"database","message":"database error: FOREIGN KEY constraint failed"}
CASES

out=$(qvh 2>/dev/null <<<'{"id":1,"cmd":"add_collection_property","args":{"collectionId":"c","name":"","propertyType":"text","config":"{"}}')
expect_eq "config {" "$(answer "$out" 1 | jq -c '[.err.code, (.err.message | startswith("invalid property config: "))]')" '["invalid",true]'
expect_eq "nothing stored" "$(q 'SELECT count(*) FROM collection_properties')" 0

# Runs the lines of stdin in one harness and prints the answers by id.
run() { qvh 2>/dev/null | jq -c -s 'sort_by(.id) | .[] | .ok // .err'; }
rowline() { echo "{\"id\":$1,\"cmd\":\"add_collection_row\",\"args\":{\"collectionId\":\"c\",\"title\":\"$2\"}}"; }

# Positions: rows at 0, 1, 2; the next one always lands last.
expect_eq "rows" "$( (rowline 1 r0; rowline 2 ""; rowline 3 r2) | run | jq -c '[.title, .sortOrder, .values, .computed]')" \
  "$(printf '%s\n' '["r0",0,{},{}]' '["",1,{},{}]' '["r2",2,{},{}]')"
id_at() { q "SELECT id FROM collection_rows WHERE collection_id = 'c' AND sort_order = $1"; }
echo "{\"id\":1,\"cmd\":\"delete_collection_row\",\"args\":{\"rowId\":\"$(id_at 2)\"}}" | run >/dev/null
expect_eq "after deleting 2" "$(rowline 1 again | run | jq .sortOrder)" 2
echo "{\"id\":1,\"cmd\":\"delete_collection_row\",\"args\":{\"rowId\":\"$(id_at 1)\"}}" | run >/dev/null
expect_eq "after deleting 1" "$(rowline 1 more | run | jq .sortOrder)" 3

# Properties: settings absent, null or any JSON value; names stored as given.
props=$(run <<'LINES'
{"id":1,"cmd":"add_collection_property","args":{"collectionId":"c","name":"","propertyType":"number"}}
{"id":2,"cmd":"add_collection_property","args":{"collectionId":"c","name":" Price ","propertyType":"number","config":null}}
{"id":3,"cmd":"add_collection_property","args":{"collectionId":"c","name":"Qty","propertyType":"select","config":"[1, 2] "}}
LINES
)
expect_eq "properties" "$(jq -c '[.name, .propertyType, .config, .sortOrder]' <<<"$props")" \
  "$(printf '%s\n' '["","number","{}",0]' '[" Price ","number","{}",1]' '["Qty","select","[1, 2] ",2]')"
price=$(jq -rs '.[1].id' <<<"$props")
qty=$(jq -rs '.[2].id' <<<"$props")
row=$(id_at 0)
unnamed=$(jq -rs '.[0].id' <<<"$props")
# An empty name would match everywhere in a formula.
out=$(run <<LINES
{"id":0,"cmd":"update_collection_property","args":{"propertyId":"$unnamed","name":"Note","config":"{}"}}
{"id":1,"cmd":"update_collection_property","args":{"propertyId":"$price","name":"  Price  ","config":"{\"k\":1}"}}
{"id":2,"cmd":"set_collection_value","args":{"rowId":"$row","propertyId":"$price","value":"1"}}
{"id":3,"cmd":"set_collection_value","args":{"rowId":"$row","propertyId":"$price","value":"4.35"}}
{"id":4,"cmd":"set_collection_value","args":{"rowId":"$row","propertyId":"$qty","value":"100"}}
{"id":5,"cmd":"add_collection_property","args":{"collectionId":"c","name":"Total","propertyType":"formula","config":"{\"expression\":\"Price * Qty\"}"}}
{"id":6,"cmd":"set_collection_value","args":{"rowId":"missing","propertyId":"$qty","value":"1"}}
{"id":7,"cmd":"get_collection","args":{"collectionId":"c"}}
LINES
)
expect_eq "renamed" "$(q "SELECT name || ' ' || config FROM collection_properties WHERE id = '$price'")" 'Price {"k":1}'
expect_eq "one value" "$(q "SELECT group_concat(value) FROM collection_values WHERE property_id = '$price'")" 4.35
expect_eq "reference refused" "$(jq -sc '.[6].code' <<<"$out")" '"database"'
total=$(jq -rs '.[5].id' <<<"$out")
expect_eq "formula" "$(jq -sc --arg t "$total" '.[7].rows[0].computed[$t]' <<<"$out")" '"435"'
expect_eq "values" "$(jq -sc --arg p "$price" '.[7].rows[0].values[$p]' <<<"$out")" '"4.35"'
expect_eq "row keys" "$(jq -sc '.[7].rows[0] | keys_unsorted' <<<"$out")" '["id","collectionId","title","sortOrder","values","computed"]'

# Deleting a property drops its values from every row.
echo "{\"id\":1,\"cmd\":\"delete_collection_property\",\"args\":{\"propertyId\":\"$qty\"}}" | run >/dev/null
expect_eq "values of a deleted property" "$(q "SELECT count(*) FROM collection_values WHERE property_id = '$qty'")" 0

# list_collections follows create and update only.
# Separate runs, so the update's instant lies after the creation's.
out=$(run <<'LINES'
{"id":1,"cmd":"create_collection","args":{"workspaceId":"w","name":"B","viewType":"board"}}
{"id":3,"cmd":"create_collection","args":{"workspaceId":"w2","name":"Elsewhere","viewType":"gallery"}}
LINES
)
b=$(jq -rs '.[0].collection.id' <<<"$out")
echo '{"id":2,"cmd":"update_collection","args":{"collectionId":"c","name":"C","viewType":"table"}}' | run >/dev/null
expect_eq "list after update" "$(run <<<'{"id":1,"cmd":"list_collections","args":{"workspaceId":"w"}}' | jq -c '[.[].name]')" '["C","B"]'
rowline 1 late | sed "s/\"c\"/\"$b\"/" | run >/dev/null
echo '{"id":1,"cmd":"update_collection","args":{"collectionId":"'"$b"'","name":"B","viewType":"board"}}' | run >/dev/null
expect_eq "list after update of B" "$(run <<<'{"id":1,"cmd":"list_collections","args":{"workspaceId":"w"}}' | jq -c '[.[].name]')" '["B","C"]'
expect_eq "list keys" "$(run <<<'{"id":1,"cmd":"list_collections","args":{"workspaceId":"w2"}}' | jq -c '.[0] | keys_unsorted')" \
  '["id","workspaceId","name","viewType","updatedAt"]'
expect_eq "list of nothing" "$(run <<<'{"id":1,"cmd":"list_collections","args":{"workspaceId":"nope"}}')" '[]'

# delete_collection takes properties, rows and values with it.
echo '{"id":1,"cmd":"delete_collection","args":{"collectionId":"c"}}' | run >/dev/null
expect_eq "cascades" "$(q "SELECT (SELECT count(*) FROM collection_properties WHERE collection_id = 'c') || ' ' ||
  (SELECT count(*) FROM collection_rows WHERE collection_id = 'c') || ' ' || (SELECT count(*) FROM collection_values) || ' ' ||
  (SELECT count(*) FROM collection_rows)")" "0 0 0 1"
finish

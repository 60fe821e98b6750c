#!/usr/bin/env bash
# Settings through the harness: the round trip, a rewrite keeping the row id,
# a French database error, and app_info facts.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
DB="$APP_FOLDER/quorvane.db"

out=$(qvh <<'IN'
{"id":1,"cmd":"set_setting","args":{"key":"someInterfaceKey","value":"one"}}
{"id":3,"cmd":"app_info","args":{}}
IN
)
expect_eq "first exit" "$?" 0
expect_eq "stored" "$(answer "$out" 1)" '{"id":1,"ok":null}'
out2=$(qvh <<<'{"id":2,"cmd":"get_settings","args":{}}')
expect_eq "read back" "$(answer "$out2" 2 | jq -c '.ok.someInterfaceKey')" '"one"'
expect_eq "app_info on a new database" "$(answer "$out" 3)" \
  "$(jq -cn --arg f "$APP_FOLDER" '{id:3,ok:{dataFolder:$f,defaultDataFolder:true,dataFolderCloud:null,schemaVersion:32,pageCount:0,trashedCount:0,tilingCompositor:false,systemTray:false}}')"
id_before=$(sqlite3 "$DB" "SELECT id FROM settings WHERE key = 'someInterfaceKey'")

# A refusing trigger on one key; the error comes in the language just set.
sqlite3 "$DB" "CREATE TRIGGER refuse_boom BEFORE INSERT ON settings WHEN NEW.key = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
out=$(qvh <<'IN'
{"id":1,"cmd":"set_setting","args":{"key":"someInterfaceKey","value":"two"}}
{"id":2,"cmd":"set_setting","args":{"key":"language","value":"fr"}}
IN
)
out=$out$'\n'$(qvh <<<'{"id":3,"cmd":"set_setting","args":{"key":"boom","value":"x"}}')
out=$out$'\n'$(qvh <<<'{"id":4,"cmd":"get_settings","args":{}}')
expect_eq "rewrite" "$(answer "$out" 1)" '{"id":1,"ok":null}'
expect_eq "french error" "$(answer "$out" 3)" '{"id":3,"err":{"code":"database","message":"erreur de base de données'$'\u00a0'': refused"}}'
expect_eq "rewritten value" "$(answer "$out" 4 | jq -c '[.ok.someInterfaceKey, .ok.language, .ok.boom]')" '["two","fr",null]'
expect_eq "row id kept" "$(sqlite3 "$DB" "SELECT id FROM settings WHERE key = 'someInterfaceKey'")" "$id_before"
expect_eq "one row per key" "$(sqlite3 "$DB" "SELECT COUNT(*) FROM settings WHERE key = 'someInterfaceKey'")" 1

# Refusals before the work.
out=$(qvh <<<'{"id":1,"cmd":"set_setting","args":{"key":"k","value":5}}')
expect_eq "value must be text" "$(answer "$out" 1 | jq -r '.err')" \
  'invalid args `value` for command `set_setting`: invalid type: integer `5`, expected a string'

# A chosen data folder inside a cloud drive, and a Hyprland session.
chosen="$QV_T/cloud/Dropbox (Personal)/Notes"
mkdir -p "$chosen"
: >"$chosen/quorvane.db"
jq -n --arg p "$chosen" '{path:$p}' >"$APP_FOLDER/data-location.json"
mkdir -p "$XDG_RUNTIME_DIR/hypr/sig"
: >"$XDG_RUNTIME_DIR/hypr/sig/.socket.sock"
out=$(qvh HYPRLAND_INSTANCE_SIGNATURE=sig <<<'{"id":1,"cmd":"app_info","args":{}}')
expect_eq "cloud folder" "$(answer "$out" 1 | jq -c '.ok | [.dataFolder, .defaultDataFolder, .dataFolderCloud, .tilingCompositor]')" \
  "$(jq -cn --arg f "$chosen" '[$f, false, "Dropbox", true]')"
out=$(qvh <<<'{"id":1,"cmd":"app_info","args":{}}')
expect_eq "no signature, no compositor" "$(answer "$out" 1 | jq -c '.ok.tilingCompositor')" false
finish

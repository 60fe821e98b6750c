#!/usr/bin/env bash
# The built-in templates through the harness: the list in both languages,
# what each creates, and unknown ids.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
G="$QV_SOURCE_DIR/tests/commands/builtin_template"

list_with() {  # LANG: the list answer, as sent
  printf '%s\n' '{"id":1,"cmd":"list_builtin_templates","args":{}}' | qvh LANG="$1" 2>/dev/null |
    jq -c 'select(.id? == 1) | .ok'
}
set_language() {
  q "DELETE FROM settings WHERE key = 'language'"
  q "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('lang', NULL, 'language', '$1', 0)"
}
printf '%s\n' "$(list_with de_DE.UTF-8)" >"$QV_T/de.json"
cmp -s "$QV_T/de.json" "$G/builtin-en.json" || fail "English list under system and de_DE"
set_language fr
printf '%s\n' "$(list_with en_US.UTF-8)" >"$QV_T/fr.json"
cmp -s "$QV_T/fr.json" "$G/builtin-fr.json" || fail "French list under fr and en_US"
set_language system
printf '%s\n' "$(list_with fr_CA.UTF-8)" >"$QV_T/frca.json"
cmp -s "$QV_T/frca.json" "$G/builtin-fr.json" || fail "French list under system and fr_CA"
set_language en
printf '%s\n' "$(list_with fr_CA.UTF-8)" >"$QV_T/en.json"
cmp -s "$QV_T/en.json" "$G/builtin-en.json" || fail "English list under en and fr_CA"

# A summary of what one template created, ids normalised.
summary() {  # RESULT-JSON
  local res=$1 ids
  ids=$(jq -r '.pages[].id' <<<"$res")
  jq -c '{pages: [.pages[] | [.title, .icon, .pageType]], collections: [.collections[] | [.name, .viewType]]}' <<<"$res"
  for id in $ids; do
    q "SELECT block_type || '|' || content || '|' || attributes || '|' || (parent_block_id IS NOT NULL) FROM blocks WHERE page_id = '$id' ORDER BY sort_order"
  done | sed -E 's/"collectionId":"[^"]+"/"collectionId":"C"/'
  for c in $(jq -r '.collections[].id' <<<"$res"); do
    q "SELECT name || '|' || property_type || '|' || config FROM collection_properties WHERE collection_id = '$c' ORDER BY sort_order"
    q "SELECT r.title || '|' || IFNULL((SELECT group_concat(p.name || '=' || v.value, ',') FROM collection_values v JOIN collection_properties p ON p.id = v.property_id WHERE v.row_id = r.id), '') FROM collection_rows r WHERE collection_id = '$c' ORDER BY sort_order"
  done
}
make_one() {  # LANG ID: the result of creating the template
  printf '{"id":2,"cmd":"instantiate_builtin_template","args":{"id":"%s","workspaceId":"w1"}}\n' "$2" | qvh LANG="$1" 2>/dev/null |
    jq -c 'select(.id? == 2) | .ok'
}
set_language system
for lang in en fr; do
  env_lang=en_GB.UTF-8
  [ "$lang" = fr ] && env_lang=fr_FR.UTF-8
  for id in course exercises meeting journal reading projects school-year; do
    res=$(make_one "$env_lang" "$id")
    summary "$res" >"$QV_T/$id-$lang.txt"
    cmp -s "$QV_T/$id-$lang.txt" "$G/summary/$id-$lang.txt" || fail "summary of $id in $lang: $(diff "$QV_T/$id-$lang.txt" "$G/summary/$id-$lang.txt" | head -5)"
    case "$id-$lang" in
      school-year-en) school=$res ;;
      projects-en) projects=$res ;;
    esac
  done
done
# French typography, by its bytes.
xxd -p "$G/summary/course-fr.txt" | tr -d '\n' | grep -q 'c2a03a' || fail "no-break space before the colon"
xxd -p "$G/summary/journal-fr.txt" | tr -d '\n' | grep -q 'e280af3f' || fail "narrow space before the question mark"
xxd -p "$G/summary/projects-fr.txt" | tr -d '\n' | grep -q 'e280af3b' || fail "narrow space before the semicolon"
xxd -p "$QV_T/fr.json" | tr -d '\n' | grep -q 'e28099' || fail "apostrophe"

# school-year: ten pages in pre-order, only Planning has a file.
expect_eq "school pages" "$(jq -c '[.pages[].title]' <<<"$school")" \
  '["School year","Planning","Autumn semester","Subject 1","Subject 2","Subject 3","Spring semester","Subject 1","Subject 2","Subject 3"]'
files=$(for id in $(jq -r '.pages[].id' <<<"$school"); do q "SELECT title FROM pages WHERE id = '$id' AND file_path IS NOT NULL"; done)
expect_eq "school files" "$files" 'Planning'
exams=$(jq -r '.collections[0].id' <<<"$school")
expect_eq "exams" "$(q "SELECT COUNT(*) || '/' || SUM(config = '{}') FROM collection_properties WHERE collection_id = '$exams'")/$(q "SELECT COUNT(*) FROM collection_rows WHERE collection_id = '$exams'")" '4/4/0'
planning=$(jq -r '.pages[1].id' <<<"$school")
expect_eq "exams block" "$(q "SELECT attributes FROM blocks WHERE page_id = '$planning' AND block_type = 'database'")" "{\"collectionId\":\"$exams\"}"
tasks=$(jq -r '.collections[0].id' <<<"$projects")
board=$(jq -r '.pages[0].id' <<<"$projects")
expect_eq "board block" "$(q "SELECT attributes FROM blocks WHERE page_id = '$board' AND block_type = 'database'")" "{\"collectionId\":\"$tasks\"}"
expect_eq "no due" "$(q "SELECT COUNT(*) FROM collection_values v JOIN collection_properties p ON p.id = v.property_id WHERE p.collection_id = '$tasks' AND p.name = 'Due'")" '0'
# Two runs, two independent sets; nothing stored as a user template.
again=$(make_one en_GB.UTF-8 projects)
[ "$(jq -r '.collections[0].id' <<<"$again")" != "$tasks" ] || fail "second run reuses ids"
expect_eq "second run rows" "$(q "SELECT COUNT(*) FROM collection_rows WHERE collection_id = '$(jq -r '.collections[0].id' <<<"$again")'")" '4'
expect_eq "no user templates" "$(q "SELECT COUNT(*) FROM user_templates")" '0'

# Unknown ids, in the language of the messages.
pages_before=$(q "SELECT COUNT(*) FROM pages")
out=$(run '{"id":3,"cmd":"instantiate_builtin_template","args":{"id":"Course","workspaceId":"w1"}}' \
  '{"id":4,"cmd":"instantiate_builtin_template","args":{"id":"course ","workspaceId":"w1"}}' \
  '{"id":5,"cmd":"instantiate_builtin_template","args":{"id":"schoolyear","workspaceId":"w1"}}' \
  '{"id":6,"cmd":"instantiate_builtin_template","args":{"id":"course","workspaceId":"w9"}}' \
  '{"id":7,"cmd":"instantiate_builtin_template","args":{"workspaceId":"w1"}}')
expect_eq "Course" "$(err_of "$out" 3)" '{"code":"invalid","message":"there is no built-in template “Course”"}'
expect_eq "course " "$(err_of "$out" 4)" '{"code":"invalid","message":"there is no built-in template “course ”"}'
expect_eq "schoolyear" "$(err_of "$out" 5)" '{"code":"invalid","message":"there is no built-in template “schoolyear”"}'
expect_eq "unknown workspace" "$(err_of "$out" 6)" '{"code":"invalid","message":"unknown workspace: w9"}'
err_of "$out" 7 | grep -qF '`id`' || fail "missing id: $(err_of "$out" 7)"
expect_eq "nothing made" "$(q "SELECT COUNT(*) FROM pages")" "$pages_before"
set_language system
out=$(printf '%s\n' '{"id":8,"cmd":"instantiate_builtin_template","args":{"id":"Course","workspaceId":"w1"}}' | qvh LANG=fr_FR.UTF-8 2>/dev/null)
nb=$'\xc2\xa0'
expect_eq "French message" "$(err_of "$out" 8 | jq -r .message)" "il n’y a pas de modèle intégré «${nb}Course${nb}»"
err_of "$out" 8 | jq -r .message | xxd -p | tr -d '\n' | grep -q 'c2abc2a0436f75727365c2a0c2bb' || fail "no-break spaces inside the guillemets"

finish

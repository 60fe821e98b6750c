#!/usr/bin/env bash
# The catalogue generator on small message files: the same keys in both
# languages pass; a key missing from either file, or a plain space where
# French typography wants a no-break one, fails, is named, and writes no
# table.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
gen="$QV_BUILD_DIR/qv-gen-catalogue"
t="$QV_T"

nb=$'\u00a0'   # no-break space
nnb=$'\u202f'  # narrow no-break space

# run EN FR: the generator on the two texts; its output in $out, its status
# in $status.
run() {
  printf '%s\n' "$1" >"$t/en.txt"
  printf '%s\n' "$2" >"$t/fr.txt"
  rm -f "$t/out.cpp"
  out=$("$gen" "$t/en.txt" "$t/fr.txt" "$t/out.cpp" 2>&1)
  status=$?
}
# refused NAME EN FR TEXT: the run fails, names TEXT and writes nothing.
refused() {
  run "$2" "$3"
  [ "$status" -ne 0 ] || fail "$1: passed"
  grep -qF -- "$4" <<<"$out" || fail "$1: no \"$4\" in: $out"
  [ ! -e "$t/out.cpp" ] || fail "$1: a table was written"
}

en=$'# comment\n\nerror.a = unknown: %{value}\nerror.b = This overlaps “%{name}”.'
fr="error.a = inconnu${nb}: %{value}"$'\n'"error.b = Ceci chevauche «${nb}%{name}${nb}»${nnb}; voilà."
run "$en" "$fr"
[ "$status" -eq 0 ] || fail "good files: failed with: $out"
[ -s "$t/out.cpp" ] || fail "good files: no table written"

refused "missing in French" "$en" "error.a = inconnu${nb}: %{value}" "fr.txt: missing key error.b"
refused "missing in English" "error.a = a" "$fr" "en.txt: missing key error.b"
refused "space before a colon" "$en" "error.a = inconnu : %{value}"$'\n'"error.b = b" 'error.a: plain space in " :"'
refused "space after «" "$en" "error.a = a${nb}: x"$'\n'"error.b = « %{name}${nb}»" 'error.b: plain space in "« "'
refused "space before »" "$en" "error.a = a${nb}: x"$'\n'"error.b = «${nb}%{name} »" 'error.b: plain space in " »"'
refused "space before a semicolon" "$en" "error.a = a${nb}: x"$'\n'"error.b = un ; deux" 'error.b: plain space in " ;"'

finish

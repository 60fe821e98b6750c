#!/usr/bin/env bash
# The built-in faces: the vendored files, shaping against hb-shape (also
# under a French locale), and export_font_subset read by fc-scan, fontTools
# and hb-shape.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
fonts="$QV_SOURCE_DIR/web/public/fonts"
py=/usr/bin/python3

# The files and their metrics, read by fontTools.
"$py" - "$fonts" <<'PY' || fail "font files"
import sys
from fontTools.ttLib import TTFont
folder = sys.argv[1]
inter = {"Regular": (-348, 140), "Italic": (-348, 140), "Medium": (-340, 157), "SemiBold": (-331, 173),
         "Bold": (-323, 190), "BoldItalic": (-323, 190), "ExtraBold": (-313, 210)}
faces = [("Inter-%s.ttf" % k, "Version 4.001", 2048, 1984, -494, p, t, 671, t) for k, (p, t) in inter.items()]
faces += [("JetBrainsMono-%s.ttf" % k, "Version 2.242", 1000, 1020, -300, -155, 50, 320, 50)
          for k in ("Regular", "Italic", "Bold")]
bad = 0
for name, version, upem, asc, desc, up, ut, sp, ss in faces:
    f = TTFont(f"{folder}/{name}")
    got = (f["name"].getDebugName(5).startswith(version), f["head"].unitsPerEm, f["hhea"].ascent,
           f["hhea"].descent, f["OS/2"].sTypoAscender, f["OS/2"].sTypoDescender, f["post"].underlinePosition,
           f["post"].underlineThickness, f["OS/2"].yStrikeoutPosition, f["OS/2"].yStrikeoutSize, "glyf" in f)
    want = (True, upem, asc, desc, asc, desc, up, ut, sp, ss, True)
    if got != want:
        print(name, got, "!=", want)
        bad += 1
sys.exit(bad)
PY
for licence in Inter-LICENSE.txt JetBrainsMono-LICENSE.txt; do
  grep -q "SIL OPEN FONT LICENSE" "$fonts/$licence" || fail "$licence is the OFL"
done

# Shaping equals hb-shape's, whatever the locale.
mkdir -p "$QV_T/locales"
localedef -i fr_FR -f UTF-8 "$QV_T/locales/fr_FR.UTF-8" || fail "cannot build the French locale"
faces=(Inter-Regular Inter-Italic Inter-Medium Inter-SemiBold Inter-Bold Inter-BoldItalic Inter-ExtraBold
  JetBrainsMono-Regular JetBrainsMono-Italic JetBrainsMono-Bold)
# Texts the built-in faces cover; what they lack is drawn with other faces
# (tests/commands/export/export_scripts_test.sh).
texts=("office affluent fi ffl" "AVATAR Wa To Ty" $'e\u0301 a\u0308 n\u0303 \u1ebf' "Ωμέγα Привет"
  "ЁЖЯ Σσς ćž" $'\U000F0001 smile' "-> != >= www 0x1F" $'\u00ab\u00a0O\u00f9 ?\u00a0\u00bb l\u2019\u00e9t\u00e9' "1/2 2025–2026" "")
normal='[.[] | [.g, .cl, .dx, .dy, .ax]]'
# Under LC_ALL=C hb-shape takes no UTF-8 arguments: the texts go as code
# points.
codes=()
for text in "${texts[@]}"; do
  codes+=("$("$py" -c 'import sys; print(",".join("U+%04X" % ord(c) for c in sys.argv[1]))' "$text")")
done
for face in 0 1 4 6 7 9; do
  for i in "${!texts[@]}"; do
    text=${texts[$i]}
    if [ -z "$text" ]; then
      want='[]'
    else
      want=$(LC_ALL=C hb-shape --output-format=json --no-glyph-names --utf8-clusters --unicodes="${codes[$i]}" \
        "$fonts/${faces[$face]}.ttf" | jq -c "$normal")
    fi
    for locale in C.UTF-8 fr_FR.UTF-8; do
      got=$(LOCPATH="$QV_T/locales" LC_ALL="$locale" LANG="$locale" "$QV_BUILD_DIR/qv-shapetool" "$face" "$text" |
        jq -c "$normal")
      expect_eq "shape $face '$text' $locale" "$got" "$want"
    done
  done
done

# Subsets for the HTML export.
start_session
subset() {  # FONT_JSON TEXT FILE
  call export_font_subset "{\"font\":$1,\"text\":\"$2\"}" | jq -r '.raw_b64 // empty' | base64 -d >"$3"
}
subset '{"family":"sans","weight":400,"italic":false}' "Hé" "$QV_T/he.ttf"
fc-scan --format '%{family}\n' "$QV_T/he.ttf" | grep -qx Inter || fail "fc-scan does not read the subset"
"$py" - "$QV_T/he.ttf" <<'PY' || fail "subset tables"
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
dropped = {"morx", "mort", "kerx", "kern", "JSTF", "DSIG", "EBDT", "EBLC", "EBSC", "SVG ", "PCLT", "LTSH", "Feat",
           "Glat", "Gloc", "Silf", "Sill"}
cmap = set(f.getBestCmap())
names = {n.nameID for n in f["name"].names}
languages = {(n.platformID, n.langID) for n in f["name"].names}
problems = []
if cmap != {0x48, 0xE9}:
    problems.append(f"cmap {sorted(cmap)}")
if names != {0, 1, 2, 3, 4, 5, 6, 13, 14}:
    problems.append(f"names {sorted(names)}")
if languages != {(3, 0x409)}:
    problems.append(f"languages {languages}")
if dropped & set(f.keys()):
    problems.append(f"tables {dropped & set(f.keys())}")
print("\n".join(problems))
sys.exit(len(problems))
PY
advances() { hb-shape --output-format=json --no-glyph-names "$1" "Hé" | jq -c '[.[].ax]'; }
expect_eq "subset advances" "$(advances "$QV_T/he.ttf")" "$(advances "$fonts/Inter-Regular.ttf")"

subset '{"family":"mono","weight":700,"italic":true}' "x" "$QV_T/mono.ttf"
expect_eq "mono 700 italic" "$("$py" -c 'import sys; from fontTools.ttLib import TTFont; print(TTFont(sys.argv[1])["name"].getDebugName(4))' "$QV_T/mono.ttf")" \
  "JetBrains Mono Bold"
subset '["sans",600,true]' "" "$QV_T/empty.ttf"
expect_eq "empty text, positional request" \
  "$("$py" -c 'import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); print(f["name"].getDebugName(4), len(f.getBestCmap() or {}))' "$QV_T/empty.ttf")" \
  "Inter Bold Italic 0"

expect_eq "unknown family" "$(call export_font_subset '{"font":{"family":"serif","weight":400,"italic":false},"text":"a"}' | jq -r .err)" \
  'invalid args `font` for command `export_font_subset`: unknown variant `serif`, expected `sans` or `mono`'
expect_eq "missing weight" "$(call export_font_subset '{"font":{"family":"sans","italic":false},"text":"a"}' | jq -r .err)" \
  'invalid args `font` for command `export_font_subset`: missing field `weight`'
expect_eq "text not a string" "$(call export_font_subset '{"font":{"family":"sans","weight":400,"italic":false},"text":5}' | jq -r .err)" \
  'invalid args `text` for command `export_font_subset`: invalid type: integer `5`, expected a string'
end_session
finish

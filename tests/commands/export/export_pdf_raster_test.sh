#!/usr/bin/env bash
# The PDF export against the raster export: one Letter sheet of 816 units,
# so that pdftoppm at 96 dpi gives one pixel per unit, as the PNG export at
# scale 1 does. Shapes, ink, a picture and text agree; a thin rectangle moved
# by 3 units does not.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
probe="$QV_BUILD_DIR/qv-pngprobe"

start_session
picture=$(png_b64 20 20 40 160 90 255)
# sheet THIN_X: the scene, with its thin rectangle at THIN_X.
sheet() {
  scene ".width = 816 | .height = 1056 | .background = [255, 255, 255, 1] | .items = [
    {kind: \"rect\", x: 60, y: 60, w: 300, h: 200, radius: 16, fill: [200, 40, 60, 1], stroke: [0, 0, 0, 1], strokeWidth: 6},
    {kind: \"rect\", x: $1, y: 100, w: 6, h: 500, radius: 0, fill: [20, 20, 160, 1], strokeWidth: 0},
    {kind: \"line\", x1: 60, y1: 320, x2: 760, y2: 320, color: [0, 120, 0, 1], width: 4},
    {kind: \"line\", x1: 60, y1: 340, x2: 760, y2: 340, color: [0, 0, 0, 0.5], width: 2},
    {kind: \"path\", points: [100, 400, 400, 400, 400, 600, 100, 600], fill: [250, 220, 0, 1], opacity: 1, blend: \"normal\", smooth: false, ink: true},
    {kind: \"path\", points: [250, 500, 550, 500, 550, 700, 250, 700], fill: [0, 160, 255, 1], opacity: 1, blend: \"multiply\", smooth: true, ink: true},
    {kind: \"image\", x: 600, y: 700, w: 120, h: 120, png: \"$picture\"},
    {kind: \"text\", x: 60, y: 900, text: \"Quorvane exports the same page\", font: \"sans\", weight: 400, italic: false,
     size: 28, color: [0, 0, 0, 1], underline: true, strike: false}]"
}
# The centres of the shapes, where both renders agree closely.
probes=(210 160 500 350 160 450 480 550 660 760)

answer=$(call render_export_image "{\"scene\":$(sheet 500),\"format\":\"png\",\"scale\":1,\"quality\":90}")
fetch "$(token_of "$answer")" "$QV_T/raster.png"
compare() {  # THIN_X: "agree" when the PDF of that scene matches the raster
  answer=$(call render_export_pdf "{\"scene\":$(sheet "$1"),\"paper\":{\"size\":\"letter\",\"orientation\":\"portrait\",\"marginMm\":0,\"sheetGap\":0}}")
  fetch "$(token_of "$answer")" "$QV_T/sheet.pdf"
  pdftoppm -r 96 -png -singlefile "$QV_T/sheet.pdf" "$QV_T/sheet"
  share=$("$probe" agree "$QV_T/sheet.png" "$QV_T/raster.png" 32)
  mapfile -t ours < <("$probe" at "$QV_T/sheet.png" "${probes[@]}")
  mapfile -t theirs < <("$probe" at "$QV_T/raster.png" "${probes[@]}")
  /usr/bin/python3 - "$share" "${#ours[@]}" "${ours[@]}" "${theirs[@]}" <<'PY'
import sys
share, n = float(sys.argv[1]), int(sys.argv[2])
ours, theirs = sys.argv[3:3 + n], sys.argv[3 + n:]
close = len(ours) == len(theirs) == 5 and all(
    abs(int(a) - int(b)) <= 2 for o, t in zip(ours, theirs) for a, b in zip(o.split(), t.split()))
print("agree" if share >= 0.99 and close else f"differ: {share} {ours} {theirs}")
PY
}
expect_eq "same scene" "$(compare 500)" agree
expect_eq "moved by 3 units" "$(compare 503 | cut -d: -f1)" differ
end_session
finish

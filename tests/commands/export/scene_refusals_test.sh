#!/usr/bin/env bash
# How render_export_svg reads its scene: the exact refusal of every faulty
# shape, and the shapes that read.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"

start_session
prefix='invalid args `scene` for command `render_export_svg`: '
refused() {  # NAME SCENE_TEXT REASON
  expect_eq "$1" "$(call render_export_svg "{\"scene\":$2}" | jq -r '.err')" "$prefix$3"
}
reads() {  # NAME SCENE_TEXT
  expect_eq "$1" "$(call render_export_svg "{\"scene\":$2}" | jq -r '.ok.extension // .err')" "svg"
}
text='{"kind":"text","x":1,"y":20,"text":"a","font":"sans","weight":400,"italic":false,"size":12,"color":[0,0,0,1],"underline":false,"strike":false}'
with_item() { scene ".items = [$1]"; }

# Absent fields: the forced breaks may be left out, the others not.
reads "no pageBreaks" "$(scene .)"
refused "no breaks" "$(scene 'del(.breaks)')" 'missing field `breaks`'
refused "no blocks" "$(scene 'del(.blocks)')" 'missing field `blocks`'
refused "no width" "$(scene 'del(.width)')" 'missing field `width`'
refused "title null" "$(scene '.title = null')" 'invalid type: unit value, expected a string'
refused "not a record" '"x"' 'invalid type: string "x", expected struct ExportScene'
refused "items not a list" "$(scene '.items = {}')" 'invalid type: map, expected a sequence'

# Background: null and absent are none; a colour has four numbers.
reads "background null" "$(scene '.background = null')"
refused "background of 3" "$(scene '.background = [1,2,3]')" 'invalid length 3, expected an array of length 4'
refused "background of 5" "$(scene '.background = [1,2,3,4,5]')" 'invalid length 5, expected fewer elements in array'
refused "background text" "$(scene '.background = [1,2,"3",4]')" 'invalid type: string "3", expected f32'

# Items.
reads "link null" "$(with_item "$text + {link: null}")"
reads "no link, unknown id" "$(with_item "$text + {id: \"b1\", extra: [[{}]]}")"
reads "rect without fill or stroke" "$(with_item '{"kind":"rect","x":0,"y":0,"w":1,"h":1,"radius":0,"strokeWidth":0}')"
refused "rect without strokeWidth" "$(with_item '{"kind":"rect","x":0,"y":0,"w":1,"h":1,"radius":0}')" \
  'missing field `strokeWidth`'
refused "circle" "$(with_item '{"kind":"circle","x":"bad","weight":1.5}')" \
  'unknown variant `circle`, expected one of `text`, `rect`, `line`, `path`, `image`'
refused "no kind" "$(with_item '{"x":1}')" 'missing field `kind`'
refused "empty array item" "$(with_item '[]')" 'missing field `kind`'
refused "kind not a string" "$(with_item '{"kind":1}')" 'invalid type: integer `1`, expected variant identifier'
refused "item a number" "$(with_item '5')" 'invalid type: integer `5`, expected internally tagged enum SceneItem'
refused "weight 400.5" "$(with_item "$text + {weight: 400.5}")" 'invalid type: floating point `400.5`, expected u16'
# jq would write 400.0 as 400: the text is spliced in as written.
refused "weight 400.0" "$(scene '.' | sed "s/\"items\":\[\]/\"items\":[${text/\"weight\":400/\"weight\":400.0}]/")" \
  'invalid type: floating point `400.0`, expected u16'
refused "weight 70000" "$(with_item "$text + {weight: 70000}")" 'invalid value: integer `70000`, expected u16'
refused "weight -1" "$(with_item "$text + {weight: -1}")" 'invalid value: integer `-1`, expected u16'
refused "font serif" "$(with_item "$text + {font: \"serif\"}")" 'unknown variant `serif`, expected `sans` or `mono`'
refused "font number" "$(with_item "$text + {font: 3}")" 'invalid type: integer `3`, expected string or map'
reads "font as a single-key map" "$(with_item "$text + {font: {sans: null}}")"
refused "font as a map of two" "$(with_item "$text + {font: {sans: null, mono: null}}")" \
  'invalid value: map, expected map with a single key'
refused "italic 1" "$(with_item "$text + {italic: 1}")" 'invalid type: integer `1`, expected a boolean'
refused "blend overlay" \
  "$(with_item '{"kind":"path","points":[0,0,1,1],"fill":[0,0,0,1],"opacity":1,"blend":"overlay","smooth":false,"ink":false}')" \
  'unknown variant `overlay`, expected one of `normal`, `multiply`, `screen`'
refused "colour of 5 in an item" "$(with_item "$text + {color: [0,0,0,1,9]}")" \
  'invalid length 5, expected 4 elements in sequence'
refused "colour of 2 in an item" "$(with_item "$text + {color: [0,0]}")" 'invalid length 2, expected an array of length 4'
reads "positional item" "$(with_item '["line",0,0,10,10,[0,0,0,1],1]')"
refused "positional item too short" "$(with_item '["line",0,0,10]')" \
  'invalid length 3, expected struct SceneLine with 6 elements'
refused "positional item too long" "$(with_item '["line",0,0,10,10,[0,0,0,1],1,7]')" \
  'invalid length 7, expected 6 elements in sequence'
reads "positional scene" '["",800,600,null,[],[],[],[]]'
refused "positional scene too short" '["",800,600,null,[],[],[]]' \
  'invalid length 7, expected struct ExportScene with 8 elements'
refused "positional scene too long" '["",800,600,null,[],[],[],[],0]' \
  'invalid length 9, expected fewer elements in array'

# Keys in ascending byte order: `bottom` before `top`; `kind` before all.
refused "block of strings" "$(scene '.blocks = [{id: "b", top: "t", bottom: "b"}]')" \
  'invalid type: string "b", expected f32'
refused "kind checked first" "$(with_item '{"a":"x","kind":"rect","h":"bad","x":true}')" \
  'invalid type: string "bad", expected f32'
refused "fields in key order" "$(with_item "$text + {x: \"x\", color: \"c\"}")" \
  'invalid type: string "c", expected an array of length 4'

# A key written twice is refused, in the scene and in an item.
refused "width twice" '{"title":"","width":800,"width":700,"height":600,"items":[],"breaks":[],"blocks":[]}' \
  'duplicate field `width`'
refused "kind twice" "$(scene '.' | sed 's/"items":\[\]/"items":[{"kind":"line","kind":"line","x1":0,"y1":0,"x2":1,"y2":1,"color":[0,0,0,1],"width":1}]/')" \
  'duplicate field `kind`'
refused "size twice" "$(scene '.' | sed "s/\"items\":\[\]/\"items\":[${text/\"size\":12/\"size\":12,\"size\":13}]/")" \
  'duplicate field `size`'

# A fault in the 500th item refuses the whole scene, and nothing is cached.
many=$(jq -cn --argjson t "$text" '[range(499) | $t] + [$t + {size: "big"}]')
refused "500th item" "$(scene ".items = $many")" 'invalid type: string "big", expected f32'

# Numbers beyond the 32-bit float range are infinite; integers are floats.
expect_eq "1e39 is infinite" "$(call render_export_svg "{\"scene\":$(scene '.width = 1e39')}" | jq -c .err)" \
  '{"code":"invalid","message":"the page has no area to export"}'
ok=$(call render_export_svg "{\"scene\":$(scene '.width = 12')}")
fetch "$(token_of "$ok")" "$QV_T/w12.svg"
expect_eq "12 reads as 12.0" "$(sed -n 2p "$QV_T/w12.svg" | grep -o 'width="[^"]*"')" 'width="12"'

# The scene argument itself.
expect_eq "no scene" "$(call render_export_svg '{}' | jq -r .err)" \
  'invalid args `scene` for command `render_export_svg`: command render_export_svg missing required key scene'

end_session
finish

/*
 * Cuts a loaded face down with HarfBuzz's subsetter, in two ways. One starts from the characters
 * of a text and keeps names, hinting and the listed layout features, so the result can still shape
 * text. The other starts from glyphs that shaping has already chosen, drops layout and hinting,
 * and reports how the glyphs were renumbered. Both fill a subset input, run it against the face
 * and copy the resulting bytes into a string of their own. The first answers a failure with an
 * error text, the second with an empty optional.
 */
#include "export/fonts/subset.h"

#include <hb-subset.h>

#include <algorithm>
#include <memory>

#include "export/fonts/faces.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::fonts {

namespace {

// Every set of the subsetter is given here rather than taken from the
// library's defaults, which change from one release to the next.
constexpr const char* kDroppedTables[] = {"morx", "mort", "kerx", "kern", "JSTF", "DSIG", "EBDT", "EBLC", "EBSC",
                                          "SVG ", "PCLT", "LTSH", "Feat", "Glat", "Gloc", "Silf", "Sill"};
// Copied whole, without subsetting.
constexpr const char* kUnsubsetTables[] = {"avar", "cvar", "cvt ", "DSIG", "fpgm", "gasp", "MVAR", "prep", "VDMX"};
// Layout features outside this list are left out of the subset, so text set in it cannot use them.
// Some tags, such as init and abvs, stand twice; that changes nothing, since they are collected in
// a set.
constexpr const char* kLayoutFeatures[] = {
    "rvrn", "ccmp", "liga", "locl", "mark", "mkmk", "rlig", "frac", "numr", "dnom", "calt", "clig", "curs",
    "kern", "rclt", "valt", "vert", "vkrn", "vpal", "vrt2", "ltra", "ltrm", "rtla", "rtlm", "rand", "jalt",
    "chws", "vchw", "halt", "vhal", "palt", "Harf", "HARF", "Buzz", "BUZZ", "init", "medi", "fina", "isol",
    "med2", "fin2", "fin3", "cswh", "mset", "stch", "ljmo", "vjmo", "tjmo", "abvs", "blws", "abvm", "blwm",
    "nukt", "akhn", "rphf", "rkrf", "pref", "blwf", "half", "abvf", "pstf", "cfar", "vatu", "cjct", "init",
    "pres", "abvs", "blws", "psts", "haln", "dist", "abvm", "blwm"};
// Names 0 to 6 and the licence (13) and its address (14), in US English.
constexpr unsigned kNameIds[] = {0, 1, 2, 3, 4, 5, 6, 13, 14};
constexpr unsigned kEnglishUs = 0x0409;

hb_tag_t tag(const char* name) { return hb_tag_from_string(name, 4); }

// Replaces what the library puts in the set by default; without the clear, the names would only
// add to it.
template <std::size_t N>
void set_tags(hb_subset_input_t* input, hb_subset_sets_t which, const char* const (&names)[N]) {
  hb_set_t* set = hb_subset_input_set(input, which);
  hb_set_clear(set);
  for (const char* name : names) hb_set_add(set, tag(name));
}

// These deleters let unique_ptr own the library's objects, so each early return below releases
// what was made so far.
struct InputDeleter {
  void operator()(hb_subset_input_t* p) const { hb_subset_input_destroy(p); }
};
struct FaceDeleter {
  void operator()(hb_face_t* p) const { hb_face_destroy(p); }
};
struct PlanDeleter {
  void operator()(hb_subset_plan_t* plan) const { hb_subset_plan_destroy(plan); }
};

}  // namespace

Result<std::string> subset_builtin_font(std::size_t face, std::string_view text) {
  const LoadedFace& loaded = loaded_face(face);
  // The blob only points at the loaded bytes, so they have to outlive the face made from it.
  hb_blob_t* blob = hb_blob_create_or_fail(loaded.bytes.data(), static_cast<unsigned>(loaded.bytes.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (blob == nullptr) return CommandError::invalid("unreadable bundled font: the font file cannot be opened");
  std::unique_ptr<hb_face_t, FaceDeleter> source(hb_face_create(blob, 0));
  // The face holds its own reference to the blob, so this one can go before the early return
  // below.
  hb_blob_destroy(blob);
  // hb_face_create answers bytes it cannot read with an empty face rather than null, so the glyph
  // count is what tells.
  if (hb_face_get_glyph_count(source.get()) == 0) {
    return CommandError::invalid("unreadable bundled font: the file holds no TrueType face");
  }

  std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
  if (!input) return CommandError::invalid("font subsetting failed: out of memory");
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_DEFAULT);
  // No glyph is asked for by index: the characters decide, and HarfBuzz adds the glyphs that the
  // kept layout features can turn them into.
  hb_set_clear(hb_subset_input_set(input.get(), HB_SUBSET_SETS_GLYPH_INDEX));
  hb_set_t* unicodes = hb_subset_input_set(input.get(), HB_SUBSET_SETS_UNICODE);
  hb_set_clear(unicodes);
  for (char32_t c : vault::decode_utf8(text)) hb_set_add(unicodes, c);
  set_tags(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG, kDroppedTables);
  set_tags(input.get(), HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG, kUnsubsetTables);
  set_tags(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG, kLayoutFeatures);
  // Every script: the empty set inverted.
  hb_set_t* scripts = hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG);
  hb_set_clear(scripts);
  hb_set_invert(scripts);
  hb_set_t* names = hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID);
  hb_set_clear(names);
  for (unsigned id : kNameIds) hb_set_add(names, id);
  hb_set_t* languages = hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_LANG_ID);
  hb_set_clear(languages);
  hb_set_add(languages, kEnglishUs);

  std::unique_ptr<hb_face_t, FaceDeleter> subset(hb_subset_or_fail(source.get(), input.get()));
  // The subsetter gives no reason of its own.
  if (!subset) return CommandError::invalid("font subsetting failed: the subsetter could not build the font");
  hb_blob_t* out = hb_face_reference_blob(subset.get());
  unsigned length = 0;
  const char* data = hb_blob_get_data(out, &length);
  // The data pointer belongs to the blob, so the copy has to be made before the blob is released.
  std::string bytes(data != nullptr ? data : "", length);
  hb_blob_destroy(out);
  if (bytes.empty()) return CommandError::invalid("font subsetting failed: the subsetter wrote an empty font");
  return bytes;
}

// Works through an explicit plan because the plan holds the old-to-new numbering. For example,
// glyphs 5 and 900, neither built from other glyphs, come out as 1 and 2 behind glyph 0, which
// gives the pairs (5, 1) and (900, 2). A glyph listed twice would get two equal pairs.
std::optional<ReducedFace> subset_face_glyphs(std::size_t face, const std::vector<std::uint16_t>& glyphs) {
  std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  // Keeping the indices would keep an entry for every glyph below the
  // highest one, hundreds of kilobytes for a Han face; the layout tables are
  // of no use to the writer, which draws shaped glyphs.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  hb_set_t* kept = hb_subset_input_set(input.get(), HB_SUBSET_SETS_GLYPH_INDEX);
  hb_set_clear(kept);
  for (std::uint16_t g : glyphs) hb_set_add(kept, g);
  hb_set_clear(hb_subset_input_set(input.get(), HB_SUBSET_SETS_UNICODE));
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // These names join the library's default set of dropped tables, which is not cleared here.
  for (const char* name : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "vhea", "vmtx", "VORG", "DSIG"})
    hb_set_add(dropped, tag(name));
  std::unique_ptr<hb_subset_plan_t, PlanDeleter> plan(
      hb_subset_plan_create_or_fail(loaded_face(face).face, input.get()));
  if (!plan) return std::nullopt;
  std::unique_ptr<hb_face_t, FaceDeleter> subset(hb_subset_plan_execute_or_fail(plan.get()));
  if (!subset) return std::nullopt;
  ReducedFace reduced;
  // The map belongs to the plan and is valid only as long as the plan lives.
  const hb_map_t* numbering = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  for (std::uint16_t g : glyphs) {
    hb_codepoint_t now = hb_map_get(numbering, g);
    // A glyph the subset does not have, or a number beyond 16 bits, gives up the whole reduction,
    // so the caller never gets an incomplete numbering.
    if (now == HB_MAP_VALUE_INVALID || now > 0xFFFF) return std::nullopt;
    reduced.glyphs.emplace_back(g, static_cast<std::uint16_t>(now));
  }
  // The PDF text code finds a glyph's pair by binary search, which needs this order.
  std::sort(reduced.glyphs.begin(), reduced.glyphs.end());
  hb_blob_t* out = hb_face_reference_blob(subset.get());
  unsigned length = 0;
  const char* data = hb_blob_get_data(out, &length);
  if (data != nullptr && length > 0) reduced.bytes.assign(data, length);
  hb_blob_destroy(out);
  if (reduced.bytes.empty()) return std::nullopt;
  return reduced;
}

}  // namespace quorvane_lib::export_::fonts

/*
 * Reads and edits the page tree of a PDF through qpdf: page sizes, blank page insertion, moves and
 * deletion. Callers name pages by zero-based index, which page_ids turns into object ids; the
 * edits then change the Kids array that holds the page, correct Count along the ancestors and
 * rebuild qpdf's page list last. Insertion and move run inside guarded and report errors, while
 * the size readers and deletion swallow exceptions and fall back to a default or do nothing. Walks
 * up the Parent links stop at kMaxTreeDepth, so a cycle in a damaged file cannot hold them.
 */
#include "pdf/page_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <set>

#include "json/number.h"
#include "pdf/guarded.h"

namespace quorvane_lib::pdf {

namespace {

using Handle = QPDFObjectHandle;

// A pattern stops at the largest page extent PDF allows, so a page of
// absurd or infinite size cannot make the drawing loops run for ever.
constexpr float kMaxPatternExtent = 14400.0f;

// qpdf wants dictionary keys with the leading slash, while callers and error texts use the bare
// name.
std::string slash(std::string_view key) { return "/" + std::string(key); }

PdfError missing_object_error(QPDFObjGen id) {
  return PdfError{"object " + id.unparse(' ') + " R is missing from the document"};
}

// The object `id` as a dictionary; qpdf follows the reference itself.
PdfResult<Handle> get_dictionary(QPDF& document, QPDFObjGen id) {
  Handle object = document.getObject(id);
  // qpdf answers an unknown object number with a null object, so an absent object and a stored
  // null give the same error.
  if (object.isNull()) return missing_object_error(id);
  if (!object.isDictionary()) return wrong_type_error("Dictionary", kind_name(object));
  return object;
}

Handle real_of(float value) {
  std::string text;
  json::append_f32(text, value);
  return Handle::newReal(text);
}

// Tests the room left before adding, since signed overflow is undefined and a file may store an
// extreme Count. At the maximum, +1 returns the maximum again.
std::int64_t saturating_add(std::int64_t value, std::int64_t delta) {
  if (delta > 0 && value > std::numeric_limits<std::int64_t>::max() - delta)
    return std::numeric_limits<std::int64_t>::max();
  if (delta < 0 && value < std::numeric_limits<std::int64_t>::min() - delta)
    return std::numeric_limits<std::int64_t>::min();
  return value + delta;
}

// The position in the result is the page index the public functions take. Enumerating a damaged
// tree can throw, so callers hold a guard or a try block.
std::vector<QPDFObjGen> page_ids(QPDF& document) {
  std::vector<QPDFObjGen> ids;
  for (const Handle& page : document.getAllPages()) ids.push_back(page.getObjGen());
  return ids;
}

// The first element of `kids` that refers to `page`.
std::optional<int> kid_index(Handle kids, QPDFObjGen page) {
  int n = kids.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    Handle item = kids.getArrayItem(i);
    // A direct element has no object number of its own, so only a reference can match.
    if (item.isIndirect() && item.getObjGen() == page) return i;
  }
  return std::nullopt;
}

// Every node from `start` up, Count raised by `delta`; each node must carry
// an integer Count, and a chain longer than the limit fails.
PdfResult<void> shift_counts_strictly(QPDF& document, QPDFObjGen start, std::int64_t delta) {
  QPDFObjGen current = start;
  for (int examined = 1;; ++examined) {
    auto node = get_dictionary(document, current);
    if (!node) return std::move(node).error();
    if (!node->hasKey("/Count")) return missing_key_error("Count");
    Handle count = node->getKey("/Count");
    if (!count.isInteger()) return wrong_type_error("Integer", kind_name(count));
    node->replaceKey("/Count", Handle::newInteger(saturating_add(count.getIntValue(), delta)));
    Handle parent = node->getKey("/Parent");
    if (!parent.isIndirect()) return {};
    // Checked only when a further parent exists, so a chain of exactly kMaxTreeDepth nodes still
    // succeeds. Nodes already passed keep their shifted Count when this or a later step fails.
    if (examined == kMaxTreeDepth) return reference_limit_error();
    current = parent.getObjGen();
  }
}

// The largest float has 39 digits before the point; with sign, point, two decimals and the
// terminator that fits well within 64 bytes.
std::string two_decimals(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return buffer;
}

// Finds the node whose Kids hold `page`, with the chain of nodes from the
// root down to it.
bool find_kid(Handle node, QPDFObjGen page, std::set<QPDFObjGen>& visited, std::vector<Handle>& chain,
              int& position) {
  // An indirect node is entered once, which ends a cycle among the Kids. A direct node has no id
  // to remember and passes straight on.
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return false;
  if (!node.isDictionary()) return false;
  Handle kids = node.getKey("/Kids");
  if (!kids.isArray()) return false;
  // Pushed before the search and popped when it fails, so on success the chain is exactly the path
  // from the root to the holder, and its last node is the one `position` refers to.
  chain.push_back(node);
  if (auto index = kid_index(kids, page)) {
    position = *index;
    return true;
  }
  int n = kids.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    Handle kid = kids.getArrayItem(i);
    // Only kids with their own Kids are entered; leaf pages were already compared by kid_index
    // above.
    if (kid.isDictionary() && kid.hasKey("/Kids") && find_kid(kid, page, visited, chain, position)) return true;
  }
  chain.pop_back();
  return false;
}

}  // namespace

PdfError wrong_type_error(std::string_view expected, std::string_view found) {
  return PdfError{"object has wrong type; expected type " + std::string(expected) + " but found type " +
                  std::string(found)};
}

PdfError missing_key_error(std::string_view key) {
  return PdfError{"missing required dictionary key \"" + std::string(key) + "\""};
}

PdfError reference_limit_error() { return PdfError{"dereferencing object reached limit, may indicate a reference cycle"}; }

PdfError syntax_error(std::string_view message) {
  return PdfError{"syntax error in content stream: " + std::string(message)};
}

// Handles resolve references, so the name is that of the target: a direct dictionary found where a
// reference is required reads "expected type Reference but found type Dictionary". Type codes
// without a case here, null among them, give "Null".
std::string kind_name(Handle object) {
  switch (object.getTypeCode()) {
    case ::ot_boolean: return "Boolean";
    case ::ot_integer: return "Integer";
    case ::ot_real: return "Real";
    case ::ot_string: return "String";
    case ::ot_name: return "Name";
    case ::ot_array: return "Array";
    case ::ot_dictionary: return "Dictionary";
    case ::ot_stream: return "Stream";
    default: return "Null";
  }
}

// Starts at the page itself and climbs the Parent links, so the nearest value wins. A missing
// node, a direct or absent Parent, the depth limit and an exception all read as not found.
std::optional<Handle> find_inherited_page_attribute(QPDF& document, QPDFObjGen page, std::string_view key) {
  try {
    const std::string name = slash(key);
    QPDFObjGen current = page;
    for (int examined = 0; examined < kMaxTreeDepth; ++examined) {
      auto dictionary = get_dictionary(document, current);
      if (!dictionary) return std::nullopt;
      // qpdf's hasKey is false for a null value, so a null entry does not hide the value of an
      // ancestor.
      if (dictionary->hasKey(name)) return dictionary->getKey(name);
      Handle parent = dictionary->getKey("/Parent");
      if (!parent.isIndirect()) return std::nullopt;
      current = parent.getObjGen();
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Takes the first four numbers, integer or real, and ignores further elements. The corners keep
// their stored order, so a caller must not assume that x1 is the smaller one.
std::optional<PdfRect> read_pdf_rect(QPDF& document, Handle object) {
  try {
    if (!object.isArray() || object.getArrayNItems() < 4) return std::nullopt;
    float values[4];
    for (int i = 0; i < 4; ++i) {
      Handle item = object.getArrayItem(i);
      if (item.isInteger()) values[i] = static_cast<float>(item.getIntValue());
      else if (item.isReal()) values[i] = static_cast<float>(item.getNumericValue());
      else return std::nullopt;
    }
    return PdfRect{values[0], values[1], values[2], values[3]};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PageSize pdf_page_size(QPDF& document, QPDFObjGen page) {
  PageSize size = kDefaultPageSize;
  try {
    if (auto box = find_inherited_page_attribute(document, page, "MediaBox")) {
      // The absolute difference makes the order of the corners irrelevant: x1 = 612 and x2 = 0
      // still give a width of 612. An unreadable box leaves the default size, which is turned
      // below like a stored one.
      if (auto rect = read_pdf_rect(document, *box)) size = {std::fabs(rect->x2 - rect->x1), std::fabs(rect->y2 - rect->y1)};
    }
    if (auto rotate = find_inherited_page_attribute(document, page, "Rotate"); rotate && rotate->isInteger()) {
      // The remainder keeps the sign in C++: -90 stays -90 and becomes 270, and 450 becomes 90, so
      // both swap the sides. A half turn or an angle off the quarter turns leaves them.
      long long turn = rotate->getIntValue() % 360;
      if (turn < 0) turn += 360;
      if (turn == 90 || turn == 270) std::swap(size.width, size.height);
    }
  } catch (const std::exception&) {
  }
  return size;
}

// A page whose box cannot be read still gets an entry with the default size, so the indexes match
// the pages. If the pages cannot be listed at all, the result is empty.
std::vector<PageSize> pdf_page_sizes(QPDF& document) {
  std::vector<PageSize> sizes;
  try {
    for (QPDFObjGen id : page_ids(document)) sizes.push_back(pdf_page_size(document, id));
  } catch (const std::exception&) {
  }
  return sizes;
}

// Paints a white background over the whole page, then the pattern; a style not named here stays
// plain white. The q and Q pair keeps the colours and line width from leaking out.
std::string blank_page_content(std::string_view style, float width, float height) {
  const std::string w = two_decimals(width), h = two_decimals(height);
  const float reach_x = std::min(width, kMaxPatternExtent), reach_y = std::min(height, kMaxPatternExtent);
  std::string out = "q\n1 1 1 rg\n0 0 " + w + " " + h + " re f\n";
  auto horizontal_lines = [&](float step) {
    // Starts one step in and stays below the limit, so no line falls on the page's lower or upper
    // edge: height 842 with step 28 gives 30 lines, from 28 to 840.
    for (float y = step; y < reach_y; y += step) out += "0 " + two_decimals(y) + " m " + w + " " + two_decimals(y) + " l\n";
  };
  if (style == "dotted") {
    out += "0.820 0.820 0.820 rg\n";
    // Each dot is a small square added to one path, which the single "f" below fills. A page of
    // 595 by 842 gets 24 columns and 35 rows.
    for (float y = 24; y < reach_y; y += 24)
      for (float x = 24; x < reach_x; x += 24) out += two_decimals(x) + " " + two_decimals(y) + " 0.70 0.70 re\n";
    out += "f\n";
  } else if (style == "lined") {
    out += "0.820 0.820 0.820 RG\n0.40 w\n";
    horizontal_lines(28);
    out += "S\n";
  } else if (style == "grid") {
    out += "0.820 0.820 0.820 RG\n0.40 w\n";
    for (float x = 24; x < reach_x; x += 24) out += two_decimals(x) + " 0 m " + two_decimals(x) + " " + h + " l\n";
    horizontal_lines(24);
    out += "S\n";
  }
  out += "Q\n";
  return out;
}

// The parent must be a reference, because callers compare parents and look them up by object id.
PdfResult<QPDFObjGen> page_parent_reference(Handle page) {
  if (!page.hasKey("/Parent")) return missing_key_error("Parent");
  Handle parent = page.getKey("/Parent");
  if (!parent.isIndirect()) return wrong_type_error("Reference", kind_name(parent));
  return parent.getObjGen();
}

// The returned handle shares the array with the node, so inserting or erasing through it changes
// the document itself.
PdfResult<Handle> page_kids_array(Handle node) {
  if (!node.hasKey("/Kids")) return missing_key_error("Kids");
  Handle kids = node.getKey("/Kids");
  if (!kids.isArray()) return wrong_type_error("Array", kind_name(kids));
  return kids;
}

// With Kids [A B C] and neighbour B the answer is 2 after it and 1 before it. A neighbour that is
// not in the array gives 3, the end.
std::size_t kids_insert_position(QPDFObjGen neighbour, bool after, Handle kids) {
  if (auto index = kid_index(kids, neighbour)) return static_cast<std::size_t>(*index) + (after ? 1 : 0);
  return static_cast<std::size_t>(std::max(kids.getArrayNItems(), 0));
}

PdfResult<void> insert_blank_page_into_file(QPDF& document, std::int64_t after, std::string_view style, float width,
                                            float height) {
  return guarded([&]() -> PdfResult<void> {
    const std::vector<QPDFObjGen> pages = page_ids(document);
    const auto n = static_cast<std::int64_t>(pages.size());
    // `after` is a page index; a negative one means the front and one past the last page means the
    // end. With three pages, -1 gives 0, 0 gives 1 and 9 gives 3; an empty document gives 0.
    const std::int64_t k = after < 0 ? 0 : std::min(after, n - 1) + 1;

    Handle catalog = document.getRoot();
    if (!catalog.hasKey("/Pages")) return missing_key_error("Pages");
    Handle root = catalog.getKey("/Pages");
    if (!root.isIndirect()) return wrong_type_error("Reference", kind_name(root));
    QPDFObjGen parent = root.getObjGen();

    std::size_t position = 0;
    if (n > 0) {
      const bool after_neighbour = k > 0;
      // The new page becomes a sibling of the page before it, or of the first page when it goes to
      // the front. Failures here are not errors: the parent stays the root node, or the position
      // stays 0.
      const QPDFObjGen neighbour = after_neighbour ? pages[static_cast<std::size_t>(k - 1)] : pages.front();
      if (auto page = get_dictionary(document, neighbour)) {
        if (auto own = page_parent_reference(*page)) parent = *own;
      }
      position = 0;
      if (auto node = get_dictionary(document, parent)) {
        if (auto kids = page_kids_array(*node)) position = kids_insert_position(neighbour, after_neighbour, *kids);
      }
    }

    Handle contents = document.newStream(blank_page_content(style, width, height));
    Handle box = Handle::newArray();
    for (float v : {0.0f, 0.0f, width, height}) box.appendItem(real_of(v));
    Handle page = Handle::newDictionary();
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/Parent", document.getObject(parent));
    // Its own Resources and MediaBox keep the new page from inheriting those of its parent.
    page.replaceKey("/Resources", Handle::newDictionary());
    page.replaceKey("/MediaBox", box);
    page.replaceKey("/Contents", contents);
    // Kids must hold references, so the page becomes an indirect object before it is inserted.
    page = document.makeIndirectObject(page);

    // Unlike the lookups above, which only choose a place, this one must succeed. A node without
    // Kids, as an empty document may have, gets a new array.
    auto node = get_dictionary(document, parent);
    if (!node) return std::move(node).error();
    if (!node->hasKey("/Kids")) node->replaceKey("/Kids", Handle::newArray());
    Handle kids = node->getKey("/Kids");
    if (!kids.isArray()) return wrong_type_error("Array", kind_name(kids));
    const auto length = static_cast<std::size_t>(kids.getArrayNItems());
    kids.insertItem(static_cast<int>(std::min(position, length)), page);

    QPDFObjGen current = parent;
    for (int examined = 0; examined < kMaxTreeDepth; ++examined) {
      auto up = get_dictionary(document, current);
      if (!up) return std::move(up).error();
      Handle count = up->getKey("/Count");
      // More lenient than shift_counts_strictly: a missing or non-integer Count becomes 1, and
      // reaching the depth limit ends the loop without an error.
      up->replaceKey("/Count", Handle::newInteger(count.isInteger() ? saturating_add(count.getIntValue(), 1) : 1));
      Handle next = up->getKey("/Parent");
      if (!next.isIndirect()) break;
      current = next.getObjGen();
    }
    // qpdf keeps its own list of pages, which direct edits of Kids do not touch. Without the
    // rebuild, the next getAllPages would still give the old order.
    document.updateAllPagesCache();
    return {};
  });
}

// `to` is the index the page has after the move. Moving 0 to 2 in A B C D leaves B C D, picks C as
// the target and inserts behind it, giving B C A D.
PdfResult<void> move_page_in_file(QPDF& document, std::uint64_t from, std::uint64_t to) {
  return guarded([&]() -> PdfResult<void> {
    std::vector<QPDFObjGen> pages = page_ids(document);
    const std::uint64_t n = pages.size();
    if (!(from < n && to < n)) return syntax_error("page move index is out of range");
    if (from == to) return {};
    const QPDFObjGen moving = pages[from];
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(from));

    auto page = get_dictionary(document, moving);
    if (!page) return std::move(page).error();
    auto old_parent = page_parent_reference(*page);
    if (!old_parent) return std::move(old_parent).error();

    // Read from the list without the moving page. The indexes differ and are both in range, so at
    // least one page is left here.
    const QPDFObjGen target = pages[to == 0 ? 0 : to - 1];
    auto target_page = get_dictionary(document, target);
    if (!target_page) return std::move(target_page).error();
    auto new_parent = page_parent_reference(*target_page);
    if (!new_parent) return std::move(new_parent).error();
    const bool parent_changes = *old_parent != *new_parent;

    if (parent_changes) {
      // Found through the old chain before the page leaves it. Direct
      // values are copied, references keep pointing at the shared object.
      auto inherited = [&](std::string_view key) -> std::optional<Handle> {
        auto found = find_inherited_page_attribute(document, moving, key);
        if (found && !found->isIndirect()) return found->shallowCopy();
        return found;
      };
      // The attributes a page can inherit. They are fixed on the page because it would otherwise
      // take on the values of its new ancestors.
      for (std::string_view key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
        if (page->hasKey(slash(key))) continue;
        std::optional<Handle> value = inherited(key);
        if (!value) {
          // Nothing was inherited, so the default is written out to stop a value of the new parent
          // from applying. The crop box falls back to the media box; a media box found nowhere
          // stays absent.
          if (key == "Rotate") value = Handle::newInteger(0);
          else if (key == "CropBox") value = inherited("MediaBox");
          else if (key == "Resources") value = Handle::newDictionary();
        }
        if (value) page->replaceKey(slash(key), *value);
      }
    }

    auto old_node = get_dictionary(document, *old_parent);
    if (!old_node) return std::move(old_node).error();
    auto old_kids = page_kids_array(*old_node);
    if (!old_kids) return std::move(old_kids).error();
    auto at = kid_index(*old_kids, moving);
    if (!at) return syntax_error("page is missing from its parent");
    old_kids->eraseItem(*at);

    auto new_node = get_dictionary(document, *new_parent);
    if (!new_node) return std::move(new_node).error();
    auto new_kids = page_kids_array(*new_node);
    if (!new_kids) return std::move(new_kids).error();
    // Looked up only after the erase: within one parent both handles share the same array, and an
    // index taken earlier would be one too high for a target behind the moved page.
    auto beside = kid_index(*new_kids, target);
    if (!beside) return syntax_error("target page is missing from its parent");
    new_kids->insertItem(to == 0 ? *beside : *beside + 1, document.getObject(moving));

    if (parent_changes) {
      page->replaceKey("/Parent", document.getObject(*new_parent));
      // Ancestors common to both chains are lowered and then raised, so a root Count of 5 goes to
      // 4 and back to 5. Within one parent no Count changes.
      auto lowered = shift_counts_strictly(document, *old_parent, -1);
      if (!lowered) return lowered;
      auto raised = shift_counts_strictly(document, *new_parent, +1);
      if (!raised) return raised;
    }
    document.updateAllPagesCache();
    return {};
  });
}

// Does nothing when the index is out of range or the page is not found, and reports neither, so a
// caller that needs to know must compare the page count.
void delete_page_from_file(QPDF& document, std::uint64_t index) {
  if (index >= std::numeric_limits<std::uint32_t>::max()) return;  // page number index + 1 must fit 32 bits
  try {
    const std::vector<QPDFObjGen> pages = page_ids(document);
    if (index >= pages.size()) return;
    std::set<QPDFObjGen> visited;
    std::vector<Handle> chain;
    int position = 0;
    // Searches down from the root instead of following Parent, so the nodes corrected below are
    // those that really lead to the page, whatever its Parent entry says.
    if (!find_kid(document.getRoot().getKey("/Pages"), pages[index], visited, chain, position)) return;
    chain.back().getKey("/Kids").eraseItem(position);
    for (Handle& node : chain) {
      Handle count = node.getKey("/Count");
      // Each node on the path has lost one page. A Count that is already 0 stays 0, and one that
      // is not an integer is left as it is.
      if (count.isInteger()) node.replaceKey("/Count", Handle::newInteger(std::max<long long>(count.getIntValue() - 1, 0)));
    }
    document.updateAllPagesCache();
  } catch (const std::exception&) {
  }
}

}  // namespace quorvane_lib::pdf

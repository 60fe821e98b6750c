// Inline text reading shared by the parser and the plain-text writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_lib::vault {

struct InlineLink {
  std::u32string text;  // backslash escapes still in place
  std::u32string destination;
  std::size_t end = 0;  // just after the closing parenthesis
};

// One inline link "[text](destination)" at `start`.
std::optional<InlineLink> parse_inline_link(std::u32string_view chars, std::size_t start);

// A link reference definition "[label]: destination" with an optional
// title, at the start of `text` (one line, or the lines of a paragraph
// separated by line feeds). `end` is where its last line ends, before the
// line feed. The title is read and dropped.
struct LinkDefinition {
  std::string label;  // normalised
  std::string destination;
  std::size_t end = 0;
};
std::optional<LinkDefinition> parse_link_definition(std::string_view text);

// A label as definitions and references compare it: case-folded, white
// space trimmed and each inner run of it made one space.
std::string normalize_link_label(std::string_view label);

// A definition as references take it: `asked` is set once a reference named
// its label, `used` once a reference took the destination.
struct LinkReference {
  std::string destination;
  bool used = false;
  std::string written = {};  // the destination as an inline link writes it, once needed
  bool asked = false;
};

// The definitions of one text by normalised label, the first of each label.
// Every reference of every block looks its label up here, so the table is
// open (a power of two of slots, at least twice the labels) and keeps each
// label's hash.
class LinkReferences {
 public:
  using Entry = std::pair<std::string, LinkReference>;

  LinkReferences() = default;
  LinkReferences(std::initializer_list<Entry> entries);

  // The label's definition, unless the label has one: whether it was added.
  bool add(std::string label, LinkReference reference);
  LinkReference* find(std::string_view label);
  const LinkReference* find(std::string_view label) const;
  // The label's definition; std::out_of_range when it has none.
  LinkReference& at(std::string_view label);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::size_t slot_of(std::string_view label, std::uint64_t hash) const;

  std::vector<Entry> entries_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_;  // an entry's index plus one, 0 when free
};

// Inline text with its reference links and images ("[text][label]",
// "[label][]", "[label]" and the same after "!") that name a definition
// written as inline ones; nothing when no reference was found. In a table's
// text a "|" of an address is written "\|".
std::optional<std::string> resolve_reference_links(std::string_view text, LinkReferences& refs, bool table = false);

// Inline Markdown reduced to plain text.
std::string rich_text_to_plain(std::string_view text);

// Nesting of emphasis and links followed before the rest goes out as written.
inline constexpr int max_inline_depth = 32;

}  // namespace quorvane_lib::vault

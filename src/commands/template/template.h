// The template document: collections and a page tree named by keys of its
// own, so that applying it can give every part a fresh id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "vault/records.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::templates {

// What the readers fill in for absent fields.
inline std::string default_template_view_type() { return "table"; }
inline std::string default_template_property_config() { return "{}"; }
inline std::string default_template_page_type() { return "markdown"; }

// Property keys of the whole document share one map (property_ids in engine.h), so two databases
// cannot both use the key "status". The cells of a row refer to a property by this key, not by its
// name.
struct TemplateProperty {
  std::string key;
  std::string name;
  std::string propertyType;
  std::string config = default_template_property_config();  // JSON text of an object
  bool operator==(const TemplateProperty&) const = default;
};

// A row without a key is allowed, as is one without a title or cells; a cell is text whatever the
// type of its property.
struct TemplateRow {
  std::optional<std::string> key;
  std::string title;
  std::map<std::string, std::string> values;  // property key -> cell text
  bool operator==(const TemplateRow&) const = default;
};

// This becomes a collection when applied: its own key goes to collection_ids, those of its
// properties to property_ids and those of its rows to row_ids.
struct TemplateDatabase {
  std::string key;
  std::string name;
  std::string viewType = default_template_view_type();
  std::vector<TemplateProperty> properties;
  std::vector<TemplateRow> rows;
  bool operator==(const TemplateDatabase&) const = default;
};

// A page holds its subpages by value, so a document's pages form a tree and comparing two pages
// compares everything below them. Creation goes depth first: A with children B and C, where B has
// a child D, is created as A, B, D, C, so a parent exists before its children.
struct TemplatePage {
  std::optional<std::string> key;
  std::string title;
  std::string pageType = default_template_page_type();
  std::optional<std::string> paperStyle;
  std::optional<std::string> icon;
  std::optional<vault::PageLayout> layout;
  std::optional<std::string> headingNumbering;
  std::vector<vault::FileBlock> blocks;
  std::optional<vault::PageInk> ink;
  std::vector<TemplatePage> children;
  bool operator==(const TemplatePage&) const = default;
};

// The format and version are checked before anything is written. The 0 here is just the value
// before reading: the mapping below gives version no default.
struct Template {
  std::string format;
  std::uint32_t version = 0;
  std::optional<std::string> name;
  std::vector<TemplateDatabase> databases;
  std::vector<TemplatePage> pages;
  bool operator==(const Template&) const = default;
};

// The tag argument carries the type, so overload resolution picks the mapping for it. A field
// marked defaulted may be absent and then keeps the struct's initial value, here "{}" for config.
inline auto json_mapping(json::tag<TemplateProperty>) {
  using P = TemplateProperty;
  return json::record<P>("TemplateProperty", json::field("key", &P::key), json::field("name", &P::name),
                         json::field("propertyType", &P::propertyType),
                         json::field("config", &P::config, json::defaulted));
}

// All three fields are defaulted, so {} reads as a row with no key, an empty title and no cells.
inline auto json_mapping(json::tag<TemplateRow>) {
  using R = TemplateRow;
  return json::record<R>("TemplateRow", json::field("key", &R::key, json::defaulted), json::field("title", &R::title, json::defaulted),
                         json::field("values", &R::values, json::defaulted));
}

inline auto json_mapping(json::tag<TemplateDatabase>) {
  using D = TemplateDatabase;
  return json::record<D>("TemplateDatabase", json::field("key", &D::key), json::field("name", &D::name),
                         json::field("viewType", &D::viewType, json::defaulted),
                         json::field("properties", &D::properties, json::defaulted),
                         json::field("rows", &D::rows, json::defaulted));
}

// Unlike a row's, a page's title has no default. Children are read through this same mapping, at
// whatever depth they nest.
inline auto json_mapping(json::tag<TemplatePage>) {
  using P = TemplatePage;
  return json::record<P>("TemplatePage", json::field("key", &P::key), json::field("title", &P::title),
                         json::field("pageType", &P::pageType, json::defaulted),
                         json::field("paperStyle", &P::paperStyle, json::defaulted),
                         json::field("icon", &P::icon, json::defaulted),
                         json::field("layout", &P::layout, json::defaulted),
                         json::field("headingNumbering", &P::headingNumbering, json::defaulted),
                         json::field("blocks", &P::blocks, json::defaulted), json::field("ink", &P::ink, json::defaulted),
                         json::field("children", &P::children, json::defaulted));
}

inline auto json_mapping(json::tag<Template>) {
  using T = Template;
  return json::record<T>("Template", json::field("format", &T::format), json::field("version", &T::version),
                         json::field("name", &T::name, json::defaulted), json::field("databases", &T::databases, json::defaulted),
                         json::field("pages", &T::pages, json::defaulted));
}

}  // namespace quorvane_lib::commands::templates

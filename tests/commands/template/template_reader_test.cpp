/*
 * Checks how a JSON value that is already parsed becomes a template, apart from the reader that
 * works on the text directly. The helper parses, reads and writes back, so one string shows the
 * defaults filled in or the reason for a refusal. Messages carry no line or column here, because
 * the value read no longer knows its place in the text.
 */
#include <gtest/gtest.h>

#include "commands/template/template.h"

namespace tpl = quorvane_lib::commands::templates;
namespace json = quorvane_lib::json;

namespace {

std::string read_text(const char* text) {
  auto value = json::parse(text);
  // The prefix keeps a syntax error apart from a refusal by the template reader, so a mistyped
  // case cannot pass for a refusal.
  if (!value) return "parse: " + value.error().text();
  auto read = json::read<tpl::Template>(*value);
  if (!read) return read.error().text();
  return json::to_compact_string(*read);
}

}  // namespace

TEST(TemplateReader, DefaultsAndBothForms) {
  EXPECT_EQ(read_text(R"({"format":"quorvane.template","version":1})"),
            R"({"format":"quorvane.template","version":1,"name":null,"databases":[],"pages":[]})");
  // In array form the elements stand for the members in their written order, and optional ones at
  // the end may be missing: ["d","D"] is key and name, and [null,"P"] is a page without a key.
  EXPECT_EQ(read_text(R"(["quorvane.template",0,null,[["d","D"]],[[null,"P"]]])"),
            R"({"format":"quorvane.template","version":0,"name":null,"databases":[{"key":"d","name":"D","viewType":"table","properties":[],"rows":[]}],)"
            R"("pages":[{"key":null,"title":"P","pageType":"markdown","paperStyle":null,"icon":null,"layout":null,"headingNumbering":null,"blocks":[],"ink":null,"children":[]}]})");
  // The two forms may be mixed at any level. An empty array is a complete row, since each of a
  // row's members has a default.
  EXPECT_EQ(read_text(R"({"format":"f","version":1,"x":[1,{"y":2}],"databases":[{"key":"d","name":"D","properties":[["p","P","text"]],"rows":[{"values":{"p":"1"}},[]]}]})"),
            R"({"format":"f","version":1,"name":null,"databases":[{"key":"d","name":"D","viewType":"table","properties":[{"key":"p","name":"P","propertyType":"text","config":"{}"}],)"
            R"("rows":[{"key":null,"title":"","values":{"p":"1"}},{"key":null,"title":"","values":{}}]}],"pages":[]})");
}

TEST(TemplateReader, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A number of the wrong kind is an invalid type, as 1.0 is even though it is whole; an integer
  // out of range is an invalid value. For arrays the length given is the count found: [[null]] has
  // the key but lacks the title, so it stops at 1. The last case has one element too many, and the
  // message names all 6.
  const Case cases[] = {
      {R"({})", "missing field `format`"},
      {R"({"format":"f"})", "missing field `version`"},
      {R"({"format":"f","version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"format":"f","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"format":"f","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"format":"f","version":1,"databases":null})", "invalid type: null, expected a sequence"},
      {R"({"format":"f","version":1,"pages":[{"title":"a","pageType":null}]})", "invalid type: null, expected a string"},
      {R"({"format":"f","version":1,"databases":[{"key":"d","name":"D","rows":[{"values":{"p":1}}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"(5)", "invalid type: integer `5`, expected struct Template"},
      {R"({"format":"f","version":1,"pages":[[]]})", "invalid length 0, expected struct TemplatePage with 10 elements"},
      {R"({"format":"f","version":1,"pages":[[null]]})", "invalid length 1, expected struct TemplatePage with 10 elements"},
      {R"({"format":"f","version":1,"databases":[{"key":"d","name":"D","properties":[{"name":"n","propertyType":"text"}]}]})",
       "missing field `key`"},
      {R"({"format":"f","version":1,"databases":[{"key":"d","name":"D","properties":[["k","n"]]}]})",
       "invalid length 2, expected struct TemplateProperty with 4 elements"},
      {R"(["f"])", "invalid length 1, expected struct Template with 5 elements"},
      {R"(["f",1,null,[],[],6])", "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.message) << c.text;
}

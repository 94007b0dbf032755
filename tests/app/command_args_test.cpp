/*
 * Tests CommandArgs over parsed JSON objects: typed lookups by exact key, records read from object
 * or array form, and error texts that wrap the underlying json error with the key and the command
 * name. parsed marks the test failed on bad JSON but returns an empty Value, so the test can go
 * on.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

#include "json/fields.h"

namespace launcher::app {
namespace {

struct Choice {
  std::string name;
  bool on = false;
};

const json::RecordSpec<Choice>& choice_spec() {
  // Built once. The array form is read in this field order, so ["y",false] gives name "y".
  static const json::RecordSpec<Choice> spec{
      "Choice", {json::string_field("name", &Choice::name), json::bool_field("on", &Choice::on)}};
  return spec;
}

json::Value parsed(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << v.error();
  return v ? *v : json::Value();
}

TEST(CommandArgs, ReadsTypedValuesByExactKey) {
  // "URL":5 checks that keys match exactly, since string("url") still finds the string. "more":[1]
  // shows that an unknown field does not fail the record.
  json::Value args = parsed(R"({"url":"https://a","force":true,"URL":5,"choice":{"on":true,"name":"x","more":[1]}})");
  CommandArgs a("some_command", args);
  EXPECT_EQ(*a.string("url"), "https://a");
  EXPECT_TRUE(*a.boolean("force"));
  auto choice = a.record("choice", choice_spec());
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice->name, "x");
  EXPECT_TRUE(choice->on);

  json::Value array_form = parsed(R"({"choice":["y",false]})");
  auto from_array = CommandArgs("some_command", array_form).record("choice", choice_spec());
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->name, "y");
}

TEST(CommandArgs, ErrorsNameKeyCommandAndReason) {
  json::Value args = parsed(R"({"force":"yes","path":false,"choice":{"name":"x"}})");
  CommandArgs a("close_game", args);
  // A missing key gives the same text for a string lookup and a record lookup, and names the
  // command twice.
  EXPECT_EQ(a.string("executable").error(),
            "invalid args `executable` for command `close_game`: command close_game missing required key executable");
  // The expected text is built from the json function's own error, so the test checks the wrapping
  // rather than the exact wording.
  EXPECT_EQ(a.boolean("force").error(),
            "invalid args `force` for command `close_game`: " + json::value_as_bool(*args.find("force")).error());
  EXPECT_EQ(a.string("path").error(),
            "invalid args `path` for command `close_game`: invalid type: boolean `false`, expected a string");
  EXPECT_EQ(a.record("options", choice_spec()).error(),
            "invalid args `options` for command `close_game`: command close_game missing required key options");
  auto bad_record = a.record("choice", choice_spec());
  ASSERT_FALSE(bad_record);
  EXPECT_EQ(bad_record.error(), "invalid args `choice` for command `close_game`: " +
                                    json::record_from_value(*args.find("choice"), choice_spec()).error());
  // The record error must still carry the field-level reason that `on` is missing.
  EXPECT_NE(bad_record.error().find("missing field `on`"), std::string::npos) << bad_record.error();
}

}  // namespace
}  // namespace launcher::app

/*
 * Tests read_game_config and game_config_response on one JSON configuration assembled by
 * ConfigText, whose members are strings that a test can replace, or empty to drop. Passing cases
 * read the text, check chosen fields, then compare the written reply with kFullReply or search it
 * for a fragment. Failing cases expect the error to be a reason followed by " at line L column C".
 * The column is computed from the test text itself with column_after and at, so a case names the
 * text just after which the failure is expected.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "config/game_config.h"

namespace launcher::config {
namespace {

// The members of a complete configuration, one string each, so that a test can
// replace or drop one of them.
struct ConfigText {
  std::string schema_version = R"("schema_version":1)";
  std::string language = R"("language":"zh-CN")";
  std::string game =
      R"("game":{"id":"g1","name":"Star Trail","version":"1.2.0","package_url":"https://cdn.example.test/g.zip",)"
      R"("package_size":1024,"package_sha256":"abcd","executable":"game.exe"})";
  std::string ui = R"("ui":{"assets":{"logo":"l.png","background":"b.png","install_banner":"i.png"},)"
                   R"("download_button":{"normal":{"fill_bg":"#fff","border":"#000","text":"#111"}},)"
                   R"("progress_bar":{"normal":{"fill_bg":"#0f0","text":"#fff"}}})";
  std::string media_links =
      R"("media_links":[{"type":"web","category":"news","title":"News","icon":"n.png","url":"https://n"}])";
  std::string install = R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":true,)"
                        R"("auto_start_default":false,"launch_after_install_default":true})";
  std::string signature = R"("signature":"sig")";

  // Joins the members in a fixed order inside braces. Empty members are skipped, so clearing
  // language yields {"schema_version":1,"game":...} with no stray comma.
  std::string text() const {
    std::string out = "{";
    for (const std::string* member : {&schema_version, &language, &game, &ui, &media_links, &install, &signature}) {
      if (member->empty()) continue;
      // A size above 1 means a member already follows the opening brace, so a comma is needed
      // before this one.
      if (out.size() > 1) out += ',';
      out += *member;
    }
    return out + "}";
  }
};

// The reply for ConfigText as it stands.
const char* const kFullReply =
    R"({"schema_version":1,"language":"zh-CN","game":{"id":"g1","name":"Star Trail","version":"1.2.0",)"
    R"("package_url":"https://cdn.example.test/g.zip","package_size":1024,"package_sha256":"abcd","executable":"game.exe"},)"
    R"("ui":{"assets":{"logo":"l.png","background":"b.png","install_banner":"i.png"},)"
    R"("download_button":{"normal":{"fill_bg":"#fff","border":"#000","text":"#111"}},)"
    R"("progress_bar":{"normal":{"fill_bg":"#0f0","text":"#fff"}}},)"
    R"("media_links":[{"type":"web","category":"news","title":"News","icon":"n.png","url":"https://n"}],)"
    R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":true,)"
    R"("auto_start_default":false,"launch_after_install_default":true},"signature":"sig"})";

// The column just after the first occurrence of marker in text.
std::size_t column_after(const std::string& text, const std::string& marker) {
  // The 0-based index just past the marker is the 1-based column of the marker's last character:
  // for text {"a" and marker {" it returns 2. The marker must occur in text.
  return text.find(marker) + marker.size();
}

std::string at(std::size_t column) { return " at line 1 column " + std::to_string(column); }

TEST(GameConfigRecordsTest, ReadsEveryFieldAndWritesTheRecordBack) {
  const auto config = read_game_config(ConfigText{}.text());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->schema_version, 1u);
  EXPECT_EQ(config->language, "zh-CN");
  EXPECT_EQ(config->game.package_size, 1024u);
  EXPECT_EQ(config->game.executable, "game.exe");
  // A colour record written as an object keeps only the keys it names; progress_bar's "normal" has
  // no border, so that optional stays empty.
  EXPECT_EQ(config->ui.download_button.at("normal").border, "#000");
  EXPECT_FALSE(config->ui.progress_bar.at("normal").border.has_value());
  ASSERT_EQ(config->media_links.size(), 1u);
  EXPECT_EQ(config->media_links[0].url, "https://n");
  EXPECT_FALSE(config->install.auto_start_default);
  EXPECT_EQ(config->signature, "sig");
  // Exact equality also checks member order and that an absent optional such as the progress bar
  // border is left out of the reply.
  EXPECT_EQ(game_config_response(*config), kFullReply);

  // The clone must write the very same reply as the record it was made from.
  const GameConfig copy = clone_game_config(*config);
  EXPECT_EQ(game_config_response(copy), kFullReply);
}

TEST(GameConfigRecordsTest, MissingOrNullLanguageIsNoneAndNotWritten) {
  // These are a dropped member, an explicit null, and a key that differs only in case; the test
  // expects all three to leave language empty.
  for (const char* language : {"", R"("language":null)", R"("Language":"en")"}) {
    ConfigText t;
    t.language = language;
    const auto config = read_game_config(t.text());
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_FALSE(config->language.has_value()) << language;
    EXPECT_EQ(game_config_response(*config).find("\"language\""), std::string::npos);
  }
  // An empty string is a present value, unlike none, and it is written back in its place between
  // schema_version and game.
  ConfigText empty;
  empty.language = R"("language":"")";
  const auto config = read_game_config(empty.text());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->language, "");
  EXPECT_NE(game_config_response(*config).find(R"("schema_version":1,"language":"","game")"), std::string::npos);
}

TEST(GameConfigRecordsTest, RepeatedLanguageFailsEvenWhenTheFirstWasNull) {
  ConfigText t;
  t.language = R"("language":null,"language":"en")";
  const std::string text = t.text();
  const auto config = read_game_config(text);
  ASSERT_FALSE(config.ok());
  // Finds the second "language" key. 10 is the length of "language" with its quotes, so the
  // expected column is that of the key's closing quote. A null first value still counts as a seen
  // field.
  const std::size_t second_key_end = text.find("\"language\"", text.find("\"language\"") + 1) + 10;
  EXPECT_EQ(config.error(), "duplicate field `language`" + at(second_key_end));
}

TEST(GameConfigRecordsTest, RepeatedColourKeyKeepsTheLastValue) {
  ConfigText t;
  // Colour records may be objects or three-element arrays of fill_bg, border and text. Here
  // "hover" appears twice, the second time as an array with a null border, and a record has an
  // empty key.
  t.ui = R"("ui":{"assets":{"logo":"","background":"","install_banner":""},)"
         R"("download_button":{"hover":{"fill_bg":"1","text":"2"},"hover":["3",null,"4"],"":["e","f","g"]},)"
         R"("progress_bar":{}})";
  const auto config = read_game_config(t.text());
  ASSERT_TRUE(config.ok()) << config.error();
  // The two "hover" entries collapse into one, so only two keys remain.
  ASSERT_EQ(config->ui.download_button.size(), 2u);
  EXPECT_EQ(config->ui.download_button.at("hover").fill_bg, "3");
  EXPECT_EQ(config->ui.download_button.at("").border, "f");
  EXPECT_TRUE(config->ui.progress_bar.empty());
  // The expected reply lists the empty key before "hover", although the input has it after. The
  // null border of the last "hover" value is left out.
  EXPECT_NE(game_config_response(*config).find(R"("download_button":{"":{"fill_bg":"e","border":"f","text":"g"},)"
                                               R"("hover":{"fill_bg":"3","text":"4"}},"progress_bar":{}})"),
            std::string::npos);
}

TEST(GameConfigRecordsTest, UnknownKeysOfAnyDepthAreSkippedAndNotWrittenBack) {
  ConfigText t;
  // Appends an unknown member nested 300 arrays deep that holds a number beyond double range and a
  // lone surrogate escape. The test expects it to be skipped without error, although package_size
  // fails at 128 levels.
  t.signature += R"(,"extra":)" + std::string(300, '[') + R"({"k":[1,2.5e400,"\ud800"]})" + std::string(300, ']');
  // Whitespace before and after the object is accepted.
  const auto config = read_game_config("\n  " + t.text() + " \n\t\r\n");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(game_config_response(*config), kFullReply);
}

TEST(GameConfigRecordsTest, ArrayFormReadsLikeTheObjectForm) {
  // The array form gives members by position in declaration order. package_size may be a string
  // here, and a null in a colour array leaves that colour empty.
  const std::string text =
      R"([1,"zh-CN",["g1","Star Trail","1.2.0","https://cdn.example.test/g.zip","1024","abcd","game.exe"],)"
      R"([["l.png","b.png","i.png"],{"normal":["#fff","#000","#111"]},{"normal":["#0f0",null,"#fff"]}],)"
      R"([["web","news","News","n.png","https://n"]],[true,true,false,true],"sig"])";
  const auto config = read_game_config(text);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(game_config_response(*config), kFullReply);
}

TEST(GameConfigRecordsTest, WritingEscapesOnlyQuotesBackslashesAndControls) {
  auto config = read_game_config(ConfigText{}.text());
  ASSERT_TRUE(config.ok());
  // Mixes a quote, a backslash, a newline, non-ASCII UTF-8, a slash and the control byte 0x01.
  config->game.name = "say \"hi\"\\\n星之轨迹/\x01";
  const std::string reply = game_config_response(*config);
  EXPECT_NE(reply.find(R"("name":"say \"hi\"\\\n星之轨迹/\u0001")"), std::string::npos) << reply;
}

struct FailureCase {
  std::string name;
  std::string member;  // "game", "ui", ...: which member is replaced
  std::string replacement;
  std::string reason;
  std::string column_after;  // the failure's column is just after this text
};

class GameConfigFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GameConfigFailureTest, GivesTheTextAndItsPosition) {
  const FailureCase& c = GetParam();
  ConfigText t;
  // Maps the case's member name to its field. Any name not listed falls through to signature.
  std::string* member = c.member == "schema_version" ? &t.schema_version
                        : c.member == "language"     ? &t.language
                        : c.member == "game"         ? &t.game
                        : c.member == "ui"           ? &t.ui
                        : c.member == "media_links"  ? &t.media_links
                        : c.member == "install"      ? &t.install
                                                     : &t.signature;
  *member = c.replacement;
  const std::string text = t.text();
  const auto config = read_game_config(text);
  ASSERT_FALSE(config.ok()) << c.name;
  // Each case checks the whole message, reason plus position, and prints the text on failure to
  // help find the column.
  EXPECT_EQ(config.error(), c.reason + at(column_after(text, c.column_after))) << c.name << "\n" << text;
}

// A shortened game record: the three failure helpers insert a package_size between kGameStart and
// kGameEnd.
const std::string kGameStart = R"("game":{"id":"g1","name":"Star Trail","version":"1.2.0","package_url":"u",)";
const std::string kGameEnd = R"(,"package_sha256":"abcd","executable":"game.exe"})";
// The message expected when package_size is neither a string nor a JSON integer that fits in an
// unsigned 64-bit value.
const char* const kNoVariant = "data did not match any variant of untagged enum StringOrU64";

// A package_size in the middle of GameInfo: its failure is reported just before the next comma.
FailureCase size_case(const std::string& name, const std::string& size, const std::string& reason) {
  const std::string member = R"("package_size":)" + size;
  // The marker is the text up to the end of the size value, so the column lands on its last
  // character.
  return {name, "game", kGameStart + member + kGameEnd, reason, kGameStart + member};
}

// Missing fields are expected at the end of the enclosing object, so a missing signature is
// reported at the final closing brace. Array-form length errors are expected at the closing
// bracket. Four colour values give "trailing characters" at the fourth element's opening quote. A
// quoted size is expected to fail with integer-parsing messages, and any other kind of value with
// kNoVariant.
INSTANTIATE_TEST_SUITE_P(
    Records, GameConfigFailureTest,
    ::testing::Values(
        FailureCase{"signature missing", "signature", "", "missing field `signature`",
                    R"("launch_after_install_default":true}})"},
        FailureCase{"game missing", "game", "", "missing field `game`", R"("signature":"sig"})"},
        FailureCase{"language as a number", "language", R"("language":5)",
                    "invalid type: integer `5`, expected a string", R"("language":5)"},
        FailureCase{"game as a string", "game", R"("game":"g1")",
                    "invalid type: string \"g1\", expected struct GameInfo", R"("game":"g1")"},
        FailureCase{"media_links as an object", "media_links", R"("media_links":{})",
                    "invalid type: map, expected a sequence", R"("media_links":)"},
        FailureCase{"download_button as an array", "ui",
                    R"("ui":{"assets":["l","b","i"],"download_button":[],"progress_bar":{}})",
                    "invalid type: sequence, expected a map", R"("download_button":)"},
        FailureCase{"schema_version as a string", "schema_version", R"("schema_version":"1")",
                    "invalid type: string \"1\", expected u32", R"("schema_version":"1")"},
        FailureCase{"schema_version negative", "schema_version", R"("schema_version":-1)",
                    "invalid value: integer `-1`, expected u32", R"("schema_version":-1)"},
        FailureCase{"schema_version too large", "schema_version", R"("schema_version":4294967296)",
                    "invalid value: integer `4294967296`, expected u32", R"("schema_version":4294967296)"},
        FailureCase{"install default as a number", "install", R"("install":{"desktop_shortcut_default":1})",
                    "invalid type: integer `1`, expected a boolean", R"("desktop_shortcut_default":1)"},
        FailureCase{"install in array form too short", "install", R"("install":[true,false])",
                    "invalid length 2, expected struct InstallConfig with 4 elements", "[true,false]"},
        FailureCase{"button colours with two values", "ui",
                    R"("ui":{"assets":["l","b","i"],"download_button":{"a":["#fff",null]},"progress_bar":{}})",
                    "invalid length 2, expected struct ButtonColors with 3 elements", R"(["#fff",null])"},
        FailureCase{
            "button colours with four values", "ui",
            R"("ui":{"assets":["l","b","i"],"download_button":{"a":["#fff",null,"#000","x"]},"progress_bar":{}})",
            "trailing characters", R"(["#fff",null,"#000",")"},
        FailureCase{"progress colours not a record", "ui",
                    R"("ui":{"assets":["l","b","i"],"download_button":{},"progress_bar":{"a":true}})",
                    "invalid type: boolean `true`, expected struct ProgressBarColors", R"({"a":true)"},
        FailureCase{"media link missing its url", "media_links",
                    R"("media_links":[{"type":"t","category":"c","title":"T","icon":"i"}])", "missing field `url`",
                    R"("icon":"i"})"},
        FailureCase{"a key that is no string", "signature", R"(5:1)", "key must be a string", "true},5"},
        size_case("size empty", R"("")", "cannot parse integer from empty string"),
        size_case("size with a minus", R"("-1")", "invalid digit found in string"),
        size_case("size with a blank", R"(" 1")", "invalid digit found in string"),
        size_case("size with a point", R"("1.0")", "invalid digit found in string"),
        size_case("size a lone plus", R"("+")", "invalid digit found in string"),
        size_case("size of twenty nines", R"("99999999999999999999")", "number too large to fit in target type"),
        size_case("size negative", "-1", kNoVariant), size_case("size negative zero", "-0", kNoVariant),
        size_case("size fractional", "1.5", kNoVariant),
        size_case("size above the range", "18446744073709551616", kNoVariant),
        size_case("size null", "null", kNoVariant), size_case("size an object", R"({"a":[1]})", kNoVariant)),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "size a lone plus" becomes
      // size_a_lone_plus. The cast to unsigned char keeps isalnum defined for the bytes of
      // non-ASCII text.
      for (const char c : param_info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(GameConfigRecordsTest, PackageSizeAcceptsBothForms) {
  // The cases cover the unsigned 64-bit maximum both as a number and as a string, a leading plus
  // and leading zeros, all expected to be accepted.
  for (const auto& [given, expected] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
           {"0", 0},
           {"18446744073709551615", 18446744073709551615u},
           {R"("+42")", 42},
           {R"("000123")", 123},
           {R"("18446744073709551615")", 18446744073709551615u}}) {
    ConfigText t;
    t.game = kGameStart + R"("package_size":)" + given + kGameEnd;
    const auto config = read_game_config(t.text());
    ASSERT_TRUE(config.ok()) << given << ": " << config.error();
    EXPECT_EQ(config->game.package_size, expected) << given;
    // Whatever form it was read from, the size is written back as a plain decimal number followed
    // by the comma before package_sha256.
    EXPECT_NE(game_config_response(*config).find(R"("package_size":)" + std::to_string(expected) + ","),
              std::string::npos);
  }
}

TEST(GameConfigRecordsTest, PackageSizeLastInItsRecordIsReportedAfterTheClosingBrace) {
  ConfigText t;
  t.game = R"("game":{"package_size":-1})";
  const std::string text = t.text();
  // Unlike size_case, where the column falls on the value's last character, a size last in its
  // record is expected to report at the closing brace after -1.
  EXPECT_EQ(read_game_config(text).error(), std::string(kNoVariant) + at(column_after(text, R"(-1})")));
}

TEST(GameConfigRecordsTest, DeeplyNestedPackageSizeHitsTheRecursionLimit) {
  // GameConfig and GameInfo are two levels; the 126th array is the 128th level.
  ConfigText t;
  t.game = R"("game":{"package_size":)" + std::string(126, '[');
  const std::string text = t.text();
  // The first '[' sits at index i, which is column i + 1, so the 126th '[' is at column i + 126.
  const std::size_t limit_column = text.find('[') + 126;
  EXPECT_EQ(read_game_config(text).error(), "recursion limit exceeded" + at(limit_column));

  // With 125 arrays the limit is not reached and the failure is the variant mismatch. Only the
  // prefix is compared because that column is not under test.
  t.game = R"("game":{"package_size":)" + std::string(125, '[') + std::string(125, ']') + "}";
  EXPECT_EQ(read_game_config(t.text()).error().substr(0, std::string(kNoVariant).size()), kNoVariant);
}

TEST(GameConfigRecordsTest, OnlyWhitespaceMayFollow) {
  const std::string text = ConfigText{}.text();
  EXPECT_TRUE(read_game_config(text + " \n\r\t\n").ok());
  // The 'x' sits at index text.size() + 1, which is column text.size() + 2.
  EXPECT_EQ(read_game_config(text + " x").error(), "trailing characters" + at(text.size() + 2));
  EXPECT_EQ(read_game_config(text + "\n\n  {}").error(), "trailing characters at line 3 column 3");
  // With no bytes at all, the expected column is 0.
  EXPECT_EQ(read_game_config("").error(), "EOF while parsing a value at line 1 column 0");
  // An empty array is read as the array form and is expected to fail on its length of 0 at the
  // closing bracket, column 2.
  EXPECT_EQ(read_game_config("[]").error(),
            "invalid length 0, expected struct GameConfig with 7 elements at line 1 column 2");
}

TEST(GameConfigRecordsTest, PositionsCountLinesAndBytesOfThePrettyForm) {
  const std::string text =
      "{\n"
      "  \"schema_version\": 1,\n"
      "  \"language\": \"中文\",\n"
      "  \"game\": 7\n"
      "}";
  EXPECT_EQ(read_game_config(text).error(), "invalid type: integer `7`, expected struct GameInfo at line 4 column 11");
}

}  // namespace
}  // namespace launcher::config

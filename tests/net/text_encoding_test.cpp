// Response bodies as text: WHATWG labels, byte-order marks, the Content-Type's
// charset parameter, and U+FFFD for bytes that do not decode.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/response_text.h"
#include "net/text_encoding.h"

namespace launcher::net {
namespace {

// U+FFFD, the replacement character, as UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// Labels are trimmed of surrounding whitespace, including tabs, and compared without case. Several
// labels map to one name: latin1, ISO-8859-1 and us-ascii give windows-1252, and gb2312 gives GBK.
// Only exact labels match, so "utf-8x", "latin-1", "utf-32" and the empty string give no encoding.
TEST(EncodingLabels, LabelsNameWebEncodingsIgnoringCaseAndBlanks) {
  struct Row {
    const char* label;
    const char* name;  // nullptr: not a label
  };
  const Row rows[] = {
      {"utf-8", "UTF-8"},
      {" UTF8 \t", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"utf-16", "UTF-16LE"},
      {"UTF-16BE", "UTF-16BE"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"sjis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"utf-32", nullptr},
      {"latin-1", nullptr},
      {"", nullptr},
      {"utf-8x", nullptr},
  };
  for (const Row& row : rows) {
    std::optional<TextEncoding> encoding = encoding_for_label(row.label);
    if (row.name == nullptr) {
      EXPECT_FALSE(encoding.has_value()) << row.label;
    } else {
      ASSERT_TRUE(encoding.has_value()) << row.label;
      EXPECT_EQ(encoding->name, row.name) << row.label;
    }
  }
}

// The parameter name is matched without case. Quoted values are unquoted with backslash escapes
// undone, and a semicolon inside quotes does not end a parameter. A type/subtype must come first,
// and a parameter named "charsets" does not count.
TEST(ContentTypeCharset, ReadsTheCharsetParameter) {
  struct Row {
    const char* content_type;
    std::optional<std::string> charset;
  };
  const Row rows[] = {
      {"application/json; charset=utf-8", "utf-8"},
      {"text/plain;charset=ISO-8859-1", "ISO-8859-1"},
      {"text/plain; format=flowed; CharSet=\"gbk\"", "gbk"},
      {"text/plain; note=\"a;b\"; charset=latin1", "latin1"},
      {"text/plain; charset=\"q\\\"uoted\"", "q\"uoted"},
      {"text/plain", std::nullopt},
      {"", std::nullopt},
      {"charset=utf-16", std::nullopt},  // not a media type
      {"text/plain; charsets=utf-16", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(content_type_charset(row.content_type), row.charset) << row.content_type;
}

// A byte-order mark overrides the label: the UTF-8 mark under a utf-16 label still decodes as
// UTF-8. FF FE selects UTF-16LE, so 61 00 gives 'a' and 1F 66 gives U+661F (星). FE FF selects
// UTF-16BE, so 66 1F gives the same character.
TEST(ResponseText, ByteOrderMarkDecidesAndIsRemoved) {
  EXPECT_EQ(decode_body_text("\xEF\xBB\xBF"
                             "ab",
                             "text/plain; charset=utf-16"),
            "ab");
  EXPECT_EQ(decode_body_text(std::string("\xFF\xFE"
                                         "a\0\x1F\x66",
                                         6),
                             "text/plain; charset=latin1"),
            "a星");
  EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0a\x66\x1F", 6), "text/plain"), "a星");
  // A mark of one encoding under the label of the same is removed too.
  EXPECT_EQ(decode_body_text(std::string("\xFF\xFE"
                                         "a\0",
                                         4),
                             "text/plain; charset=utf-16le"),
            "a");
}

// An unknown or missing label falls back to UTF-8, as the last three rows show. The utf-16 label
// decodes as little-endian, so "a\0" gives 'a'. x-user-defined maps byte 0x80 to U+F780 and byte
// 0xFF to U+F7FF. The replacement encoding turns a non-empty body into one U+FFFD and leaves an
// empty body empty.
TEST(ResponseText, CharsetLabelNamesTheEncodingUtf8Otherwise) {
  struct Row {
    std::string body;
    const char* content_type;
    std::string text;
  };
  const Row rows[] = {
      // windows-1252 for Latin-1 labels: 0x80 is the euro sign, 0x81 the C1 control.
      {"caf\xE9 \x80 \x81", "text/plain; charset=ISO-8859-1", "café € \xC2\x81"},
      {"\xC7\xE5", "text/plain; charset=gbk", "清"},
      {"\xB9\xFE", "text/plain; charset=windows-1251", "№ю"},
      {std::string("a\0", 2), "text/plain; charset=utf-16", "a"},
      {"\x80\xFF", "text/plain; charset=x-user-defined", "\xEF\x9E\x80\xEF\x9F\xBF"},
      {"abc", "text/plain; charset=iso-2022-kr", kReplacement},
      {"", "text/plain; charset=replacement", ""},
      {"caf\xC3\xA9", "text/plain", "café"},
      {"caf\xC3\xA9", "text/plain; charset=no-such-label", "café"},
      {"caf\xC3\xA9", "", "café"},
  };
  for (const Row& row : rows) EXPECT_EQ(decode_body_text(row.body, row.content_type), row.text) << row.content_type;
}

// A truncated UTF-8 sequence at the end (E6 98) becomes a single U+FFFD, not one per byte. In
// UTF-16, a lone surrogate becomes U+FFFD and decoding resumes at the next unit, which is why 'a'
// still follows.
TEST(ResponseText, BytesThatDoNotDecodeBecomeReplacementCharacters) {
  struct Row {
    std::string body;
    const char* content_type;
    std::string text;
  };
  const Row rows[] = {
      {"a\xFF"
       "b",
       "text/plain", "a" + kReplacement + "b"},
      {"a\xE6\x98", "text/plain", "a" + kReplacement},
      // UTF-16: an odd last byte, a lone high and a lone low surrogate.
      {std::string("a\0b", 3), "text/plain; charset=utf-16le", "a" + kReplacement},
      {std::string("\x3D\xD8"
                   "a\0",
                   4),
       "text/plain; charset=utf-16le", kReplacement + "a"},
      {std::string("\x00\xDC"
                   "a\0",
                   4),
       "text/plain; charset=utf-16le", kReplacement + "a"},
      {std::string("\xD8\x3D", 2), "text/plain; charset=utf-16be", kReplacement},
      // A GBK lead byte with nothing after it.
      {"a\x81", "text/plain; charset=gbk", "a" + kReplacement},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decode_body_text(row.body, row.content_type), row.text) << row.content_type;
  }
}

}  // namespace
}  // namespace launcher::net

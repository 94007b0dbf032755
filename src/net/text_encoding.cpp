/*
 * Maps Encoding Standard labels to encodings and decodes bytes into UTF-8. A TextEncoding pairs
 * the standard name, which decode_text dispatches on, with the name of the glibc iconv converter
 * that does the work; UTF-8, x-user-defined and replacement are decoded here instead.
 * encoding_for_label looks a label up in one table, and sniff_byte_order_mark reports an encoding
 * along with the length of the mark to skip. decode_text never fails: bytes that do not decode
 * become U+FFFD.
 */
#include "net/text_encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "util/ascii_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace launcher::net {
namespace {

// U+FFFD in UTF-8, written for each run of bytes that does not decode.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The encodings of the WHATWG Encoding Standard with the glibc converter that
// decodes each. An empty converter name means our own decoder.
constexpr TextEncoding kUtf8{"UTF-8", ""};
// The byte order comes from the converter name, not from the input.
constexpr TextEncoding kUtf16Le{"UTF-16LE", "UTF-16LE"};
constexpr TextEncoding kUtf16Be{"UTF-16BE", "UTF-16BE"};
// Labels the standard refuses to decode map here; decode_text gives one U+FFFD for any non-empty
// input and nothing for empty input.
constexpr TextEncoding kReplacement{"replacement", ""};
// Decoded by decode_user_defined, without iconv.
constexpr TextEncoding kUserDefined{"x-user-defined", ""};

constexpr TextEncoding kIbm866{"IBM866", "IBM866"};
constexpr TextEncoding kIso8859_2{"ISO-8859-2", "ISO-8859-2"};
constexpr TextEncoding kIso8859_3{"ISO-8859-3", "ISO-8859-3"};
constexpr TextEncoding kIso8859_4{"ISO-8859-4", "ISO-8859-4"};
constexpr TextEncoding kIso8859_5{"ISO-8859-5", "ISO-8859-5"};
constexpr TextEncoding kIso8859_6{"ISO-8859-6", "ISO-8859-6"};
constexpr TextEncoding kIso8859_7{"ISO-8859-7", "ISO-8859-7"};
constexpr TextEncoding kIso8859_8{"ISO-8859-8", "ISO-8859-8"};
// Visual and logical Hebrew share one converter; only the name differs.
constexpr TextEncoding kIso8859_8I{"ISO-8859-8-I", "ISO-8859-8"};
constexpr TextEncoding kIso8859_10{"ISO-8859-10", "ISO-8859-10"};
constexpr TextEncoding kIso8859_13{"ISO-8859-13", "ISO-8859-13"};
constexpr TextEncoding kIso8859_14{"ISO-8859-14", "ISO-8859-14"};
constexpr TextEncoding kIso8859_15{"ISO-8859-15", "ISO-8859-15"};
constexpr TextEncoding kIso8859_16{"ISO-8859-16", "ISO-8859-16"};
constexpr TextEncoding kKoi8R{"KOI8-R", "KOI8-R"};
constexpr TextEncoding kKoi8U{"KOI8-U", "KOI8-U"};
// The first string is the standard's name and the second glibc's converter name; they differ in
// spelling for several entries, as here and for the windows code pages mapped to CPnnnn.
constexpr TextEncoding kMacintosh{"macintosh", "MACINTOSH"};
constexpr TextEncoding kWindows874{"windows-874", "CP874"};
constexpr TextEncoding kWindows1250{"windows-1250", "CP1250"};
constexpr TextEncoding kWindows1251{"windows-1251", "CP1251"};
constexpr TextEncoding kWindows1252{"windows-1252", "CP1252"};
constexpr TextEncoding kWindows1253{"windows-1253", "CP1253"};
constexpr TextEncoding kWindows1254{"windows-1254", "CP1254"};
constexpr TextEncoding kWindows1255{"windows-1255", "CP1255"};
constexpr TextEncoding kWindows1256{"windows-1256", "CP1256"};
constexpr TextEncoding kWindows1257{"windows-1257", "CP1257"};
constexpr TextEncoding kWindows1258{"windows-1258", "CP1258"};
constexpr TextEncoding kMacCyrillic{"x-mac-cyrillic", "MAC-CYRILLIC"};
// As in the Encoding Standard, GBK decodes with the gb18030 decoder, so both entries share one
// converter.
constexpr TextEncoding kGbk{"GBK", "GB18030"};
constexpr TextEncoding kGb18030{"gb18030", "GB18030"};
// Big5 goes to glibc's HKSCS converter, since the standard's Big5 includes the HKSCS extensions.
constexpr TextEncoding kBig5{"Big5", "BIG5-HKSCS"};
constexpr TextEncoding kEucJp{"EUC-JP", "EUC-JP"};
constexpr TextEncoding kIso2022Jp{"ISO-2022-JP", "ISO-2022-JP"};
// Shift_JIS and EUC-KR use the Microsoft code pages CP932 and CP949, the extended forms the
// standard's decoders follow.
constexpr TextEncoding kShiftJis{"Shift_JIS", "CP932"};
constexpr TextEncoding kEucKr{"EUC-KR", "CP949"};

// One row of the label table: a lower-case label and the encoding it names, with many labels
// pointing at the same encoding object.
struct Label {
  std::string_view label;
  const TextEncoding* encoding;
};

// Every label of the Encoding Standard, lower case.
constexpr std::array kLabels = std::to_array<Label>({
    {"unicode-1-1-utf-8", &kUtf8},
    {"unicode11utf8", &kUtf8},
    {"unicode20utf8", &kUtf8},
    {"utf-8", &kUtf8},
    {"utf8", &kUtf8},
    {"x-unicode20utf8", &kUtf8},
    {"866", &kIbm866},
    {"cp866", &kIbm866},
    {"csibm866", &kIbm866},
    {"ibm866", &kIbm866},
    {"csisolatin2", &kIso8859_2},
    {"iso-8859-2", &kIso8859_2},
    {"iso-ir-101", &kIso8859_2},
    {"iso8859-2", &kIso8859_2},
    {"iso88592", &kIso8859_2},
    {"iso_8859-2", &kIso8859_2},
    {"iso_8859-2:1987", &kIso8859_2},
    {"l2", &kIso8859_2},
    {"latin2", &kIso8859_2},
    {"csisolatin3", &kIso8859_3},
    {"iso-8859-3", &kIso8859_3},
    {"iso-ir-109", &kIso8859_3},
    {"iso8859-3", &kIso8859_3},
    {"iso88593", &kIso8859_3},
    {"iso_8859-3", &kIso8859_3},
    {"iso_8859-3:1988", &kIso8859_3},
    {"l3", &kIso8859_3},
    {"latin3", &kIso8859_3},
    {"csisolatin4", &kIso8859_4},
    {"iso-8859-4", &kIso8859_4},
    {"iso-ir-110", &kIso8859_4},
    {"iso8859-4", &kIso8859_4},
    {"iso88594", &kIso8859_4},
    {"iso_8859-4", &kIso8859_4},
    {"iso_8859-4:1988", &kIso8859_4},
    {"l4", &kIso8859_4},
    {"latin4", &kIso8859_4},
    {"csisolatincyrillic", &kIso8859_5},
    {"cyrillic", &kIso8859_5},
    {"iso-8859-5", &kIso8859_5},
    {"iso-ir-144", &kIso8859_5},
    {"iso8859-5", &kIso8859_5},
    {"iso88595", &kIso8859_5},
    {"iso_8859-5", &kIso8859_5},
    {"iso_8859-5:1988", &kIso8859_5},
    {"arabic", &kIso8859_6},
    {"asmo-708", &kIso8859_6},
    {"csiso88596e", &kIso8859_6},
    {"csiso88596i", &kIso8859_6},
    {"csisolatinarabic", &kIso8859_6},
    {"ecma-114", &kIso8859_6},
    {"iso-8859-6", &kIso8859_6},
    {"iso-8859-6-e", &kIso8859_6},
    {"iso-8859-6-i", &kIso8859_6},
    {"iso-ir-127", &kIso8859_6},
    {"iso8859-6", &kIso8859_6},
    {"iso88596", &kIso8859_6},
    {"iso_8859-6", &kIso8859_6},
    {"iso_8859-6:1987", &kIso8859_6},
    {"csisolatingreek", &kIso8859_7},
    {"ecma-118", &kIso8859_7},
    {"elot_928", &kIso8859_7},
    {"greek", &kIso8859_7},
    {"greek8", &kIso8859_7},
    {"iso-8859-7", &kIso8859_7},
    {"iso-ir-126", &kIso8859_7},
    {"iso8859-7", &kIso8859_7},
    {"iso88597", &kIso8859_7},
    {"iso_8859-7", &kIso8859_7},
    {"iso_8859-7:1987", &kIso8859_7},
    {"sun_eu_greek", &kIso8859_7},
    {"csiso88598e", &kIso8859_8},
    {"csisolatinhebrew", &kIso8859_8},
    {"hebrew", &kIso8859_8},
    {"iso-8859-8", &kIso8859_8},
    {"iso-8859-8-e", &kIso8859_8},
    {"iso-ir-138", &kIso8859_8},
    {"iso8859-8", &kIso8859_8},
    {"iso88598", &kIso8859_8},
    {"iso_8859-8", &kIso8859_8},
    {"iso_8859-8:1988", &kIso8859_8},
    {"visual", &kIso8859_8},
    {"csiso88598i", &kIso8859_8I},
    {"iso-8859-8-i", &kIso8859_8I},
    {"logical", &kIso8859_8I},
    {"csisolatin6", &kIso8859_10},
    {"iso-8859-10", &kIso8859_10},
    {"iso-ir-157", &kIso8859_10},
    {"iso8859-10", &kIso8859_10},
    {"iso885910", &kIso8859_10},
    {"l6", &kIso8859_10},
    {"latin6", &kIso8859_10},
    {"iso-8859-13", &kIso8859_13},
    {"iso8859-13", &kIso8859_13},
    {"iso885913", &kIso8859_13},
    {"iso-8859-14", &kIso8859_14},
    {"iso8859-14", &kIso8859_14},
    {"iso885914", &kIso8859_14},
    {"csisolatin9", &kIso8859_15},
    {"iso-8859-15", &kIso8859_15},
    {"iso8859-15", &kIso8859_15},
    {"iso885915", &kIso8859_15},
    {"iso_8859-15", &kIso8859_15},
    {"l9", &kIso8859_15},
    {"iso-8859-16", &kIso8859_16},
    {"cskoi8r", &kKoi8R},
    {"koi", &kKoi8R},
    {"koi8", &kKoi8R},
    {"koi8-r", &kKoi8R},
    {"koi8_r", &kKoi8R},
    {"koi8-ru", &kKoi8U},
    {"koi8-u", &kKoi8U},
    {"csmacintosh", &kMacintosh},
    {"mac", &kMacintosh},
    {"macintosh", &kMacintosh},
    {"x-mac-roman", &kMacintosh},
    {"dos-874", &kWindows874},
    {"iso-8859-11", &kWindows874},
    {"iso8859-11", &kWindows874},
    {"iso885911", &kWindows874},
    {"tis-620", &kWindows874},
    {"windows-874", &kWindows874},
    {"cp1250", &kWindows1250},
    {"windows-1250", &kWindows1250},
    {"x-cp1250", &kWindows1250},
    {"cp1251", &kWindows1251},
    {"windows-1251", &kWindows1251},
    {"x-cp1251", &kWindows1251},
    {"ansi_x3.4-1968", &kWindows1252},
    {"ascii", &kWindows1252},
    {"cp1252", &kWindows1252},
    {"cp819", &kWindows1252},
    {"csisolatin1", &kWindows1252},
    {"ibm819", &kWindows1252},
    {"iso-8859-1", &kWindows1252},
    {"iso-ir-100", &kWindows1252},
    {"iso8859-1", &kWindows1252},
    {"iso88591", &kWindows1252},
    {"iso_8859-1", &kWindows1252},
    {"iso_8859-1:1987", &kWindows1252},
    {"l1", &kWindows1252},
    {"latin1", &kWindows1252},
    {"us-ascii", &kWindows1252},
    {"windows-1252", &kWindows1252},
    {"x-cp1252", &kWindows1252},
    {"cp1253", &kWindows1253},
    {"windows-1253", &kWindows1253},
    {"x-cp1253", &kWindows1253},
    {"cp1254", &kWindows1254},
    {"csisolatin5", &kWindows1254},
    {"iso-8859-9", &kWindows1254},
    {"iso-ir-148", &kWindows1254},
    {"iso8859-9", &kWindows1254},
    {"iso88599", &kWindows1254},
    {"iso_8859-9", &kWindows1254},
    {"iso_8859-9:1989", &kWindows1254},
    {"l5", &kWindows1254},
    {"latin5", &kWindows1254},
    {"windows-1254", &kWindows1254},
    {"x-cp1254", &kWindows1254},
    {"cp1255", &kWindows1255},
    {"windows-1255", &kWindows1255},
    {"x-cp1255", &kWindows1255},
    {"cp1256", &kWindows1256},
    {"windows-1256", &kWindows1256},
    {"x-cp1256", &kWindows1256},
    {"cp1257", &kWindows1257},
    {"windows-1257", &kWindows1257},
    {"x-cp1257", &kWindows1257},
    {"cp1258", &kWindows1258},
    {"windows-1258", &kWindows1258},
    {"x-cp1258", &kWindows1258},
    {"x-mac-cyrillic", &kMacCyrillic},
    {"x-mac-ukrainian", &kMacCyrillic},
    {"chinese", &kGbk},
    {"csgb2312", &kGbk},
    {"csiso58gb231280", &kGbk},
    {"gb2312", &kGbk},
    {"gb_2312", &kGbk},
    {"gb_2312-80", &kGbk},
    {"gbk", &kGbk},
    {"iso-ir-58", &kGbk},
    {"x-gbk", &kGbk},
    {"gb18030", &kGb18030},
    {"big5", &kBig5},
    {"big5-hkscs", &kBig5},
    {"cn-big5", &kBig5},
    {"csbig5", &kBig5},
    {"x-x-big5", &kBig5},
    {"cseucpkdfmtjapanese", &kEucJp},
    {"euc-jp", &kEucJp},
    {"x-euc-jp", &kEucJp},
    {"csiso2022jp", &kIso2022Jp},
    {"iso-2022-jp", &kIso2022Jp},
    {"csshiftjis", &kShiftJis},
    {"ms932", &kShiftJis},
    {"ms_kanji", &kShiftJis},
    {"shift-jis", &kShiftJis},
    {"shift_jis", &kShiftJis},
    {"sjis", &kShiftJis},
    {"windows-31j", &kShiftJis},
    {"x-sjis", &kShiftJis},
    {"cseuckr", &kEucKr},
    {"csksc56011987", &kEucKr},
    {"euc-kr", &kEucKr},
    {"iso-ir-149", &kEucKr},
    {"korean", &kEucKr},
    {"ks_c_5601-1987", &kEucKr},
    {"ks_c_5601-1989", &kEucKr},
    {"ksc5601", &kEucKr},
    {"ksc_5601", &kEucKr},
    {"windows-949", &kEucKr},
    {"csiso2022kr", &kReplacement},
    {"hz-gb-2312", &kReplacement},
    {"iso-2022-cn", &kReplacement},
    {"iso-2022-cn-ext", &kReplacement},
    {"iso-2022-kr", &kReplacement},
    {"replacement", &kReplacement},
    {"unicodefffe", &kUtf16Be},
    {"utf-16be", &kUtf16Be},
    {"csunicode", &kUtf16Le},
    {"iso-10646-ucs-2", &kUtf16Le},
    {"ucs-2", &kUtf16Le},
    {"unicode", &kUtf16Le},
    {"unicodefeff", &kUtf16Le},
    {"utf-16", &kUtf16Le},
    {"utf-16le", &kUtf16Le},
    {"x-user-defined", &kUserDefined},
});

// x-user-defined: ASCII as itself, every other byte in the private-use block at U+F780.
std::string decode_user_defined(std::string_view bytes) {
  // Each input byte becomes one code point; 0x80 becomes U+F780 and 0xFF becomes U+F7FF, so high
  // bytes take three UTF-8 bytes and the reservation covers only pure ASCII input.
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    util::append_utf8(out, byte < 0x80 ? byte : 0xF780 + (byte - 0x80));
  }
  return out;
}

// The windows code pages of the Encoding Standard map the few bytes of 0x80 to
// 0x9F that Microsoft left unassigned to the C1 controls of the same value;
// glibc rejects them instead.
bool maps_unassigned_to_c1(const TextEncoding& encoding) { return encoding.name.starts_with("windows-"); }

// Converts through iconv in 4096-byte chunks, repairing each error and going on; when glibc has no
// converter for the name, it falls back to lossy UTF-8 so decoding still yields text.
std::string decode_with_iconv(std::string_view bytes, const TextEncoding& encoding) {
  iconv_t converter = iconv_open("UTF-8", std::string(encoding.iconv_name).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return util::utf8_lossy(bytes);  // NOLINT(performance-no-int-to-ptr)

  // UTF-16 errors are skipped two bytes at a time so the rest of the input stays aligned on code
  // units; every other converter skips one byte.
  const std::size_t unit = encoding.iconv_name.starts_with("UTF-16") ? 2 : 1;
  std::string out;
  // One and a half times the input is only a starting guess; the string grows as needed.
  out.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::array<char, 4096> buffer;
  while (in_left > 0) {
    char* produced = buffer.data();
    std::size_t room = buffer.size();
    // iconv moves in and produced past everything it converted, even when it stops with an error,
    // so the chunk is copied out before errno is examined.
    std::size_t result = iconv(converter, &in, &in_left, &produced, &room);
    out.append(buffer.data(), static_cast<std::size_t>(produced - buffer.data()));
    // Not -1 means the whole input was consumed.
    if (result != static_cast<std::size_t>(-1)) break;
    // E2BIG means the buffer filled up; the loop reuses it and resumes where iconv stopped.
    if (errno == E2BIG) continue;
    // EILSEQ leaves in pointing at the bad sequence. For example, in windows-1252 the unassigned
    // byte 0x81 is refused by glibc and is written as U+0081, while in a non-windows encoding a
    // refused byte becomes U+FFFD.
    if (errno == EILSEQ) {
      auto byte = static_cast<unsigned char>(*in);
      if (unit == 1 && byte >= 0x80 && byte <= 0x9F && maps_unassigned_to_c1(encoding)) {
        util::append_utf8(out, byte);
      } else {
        out += kReplacementCharacter;
      }
      // std::min keeps a lone trailing byte from moving in past the end.
      std::size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
      continue;
    }
    // EINVAL: the bytes end inside a character.
    out += kReplacementCharacter;
    // Stops here: one U+FFFD stands for the whole cut-off character, such as the last byte of
    // odd-length UTF-16.
    break;
  }
  // Reached on every path that opened a converter, because the fallback above returns before one
  // exists.
  iconv_close(converter);
  return out;
}

}  // namespace

std::optional<TextEncoding> encoding_for_label(std::string_view label) {
  // Trims ASCII whitespace and compares without case, so " UTF8 " finds utf8; the table is scanned
  // linearly and a copy of the matched encoding is returned.
  label = util::trim(label, " \t\n\f\r");
  for (const Label& entry : kLabels) {
    if (util::equals_ignoring_ascii_case(entry.label, label)) return *entry.encoding;
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, const TextEncoding& encoding) {
  // Dispatch is by standard name, and the three encodings with an empty converter name are exactly
  // those handled before iconv.
  if (encoding.name == kUtf8.name) return util::utf8_lossy(bytes);
  if (encoding.name == kReplacement.name) return bytes.empty() ? "" : std::string(kReplacementCharacter);
  if (encoding.name == kUserDefined.name) return decode_user_defined(bytes);
  return decode_with_iconv(bytes, encoding);
}

std::optional<std::pair<TextEncoding, std::size_t>> sniff_byte_order_mark(std::string_view bytes) {
  // Returns the encoding and the count of mark bytes to drop; for example, FF FE 41 00 gives
  // UTF-16LE and 2, leaving 41 00 to decode as "A".
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::pair{kUtf8, std::size_t{3}};
  if (bytes.starts_with("\xFF\xFE")) return std::pair{kUtf16Le, std::size_t{2}};
  if (bytes.starts_with("\xFE\xFF")) return std::pair{kUtf16Be, std::size_t{2}};
  return std::nullopt;
}

}  // namespace launcher::net

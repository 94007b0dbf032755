// Our inflater: hand-made Deflate64 streams with the codes only Deflate64 has (length
// code 285 with 16 extra bits, distance codes 30 and 31), checked against 7-Zip too;
// and its plain Deflate variant against zlib on many kinds of stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

#include "zip/archive_file.h"
#include "zip/entry_stream.h"
#include "zip/inflate64.h"
#include "zip_test_support.h"

namespace launcher::zip::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint32_t, 32> kDistanceBase{
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Writes a Deflate64 stream with fixed-Huffman and stored blocks, and keeps the bytes
// the stream decodes to alongside, so every test knows its expected output.
class Deflate64Writer {
 public:
  void begin_fixed_block(bool final_block) {
    bits(final_block ? 1 : 0, 1);
    bits(1, 2);
  }
  void end_block() { symbol(256); }

  void literal(std::uint8_t byte) {
    symbol(byte);
    expected += static_cast<char>(byte);
  }

  // Length code 285 means 3 + a 16-bit extra value in Deflate64; use it for every
  // length above 257, and for shorter ones when asked.
  void match(std::uint32_t length, std::uint32_t distance, bool use_code_285 = false) {
    if (use_code_285 || length > 257) {
      symbol(285);
      bits(length - 3, 16);
    } else {
      std::size_t i = kLengthBase.size() - 2;
      while (kLengthBase[i] > length) --i;
      symbol(257 + static_cast<unsigned>(i));
      bits(length - kLengthBase[i], kLengthExtra[i]);
    }
    std::size_t d = kDistanceBase.size() - 1;
    while (kDistanceBase[d] > distance) --d;
    huffman(static_cast<std::uint32_t>(d), 5);
    bits(distance - kDistanceBase[d], kDistanceExtra[d]);
    if (distance > expected.size()) return;  // a deliberately invalid match: nothing to record
    const std::size_t from = expected.size() - distance;
    for (std::uint32_t i = 0; i < length; ++i) expected += expected[from + i];
  }

  void stored_block(bool final_block, const std::string& data) {
    bits(final_block ? 1 : 0, 1);
    bits(0, 2);
    align();
    bits(static_cast<std::uint32_t>(data.size()), 16);
    bits(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
    for (char c : data) bits(static_cast<std::uint8_t>(c), 8);
    expected += data;
  }

  void bits(std::uint32_t value, unsigned count) {
    accumulator_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      stream += static_cast<char>(accumulator_ & 0xFF);
      accumulator_ >>= 8;
      filled_ -= 8;
    }
  }
  void align() {
    if (filled_ % 8 != 0) bits(0, 8 - filled_ % 8);
  }
  std::string finish() {
    align();
    return stream;
  }

  std::string stream;
  std::string expected;

 private:
  // Huffman codes go most significant bit first.
  void huffman(std::uint32_t code, unsigned length) {
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    bits(reversed, length);
  }
  // The fixed literal/length code of RFC 1951, section 3.2.6.
  void symbol(unsigned s) {
    if (s < 144) {
      huffman(0x30 + s, 8);
    } else if (s < 256) {
      huffman(0x190 + s - 144, 9);
    } else if (s < 280) {
      huffman(s - 256, 7);
    } else {
      huffman(0xC0 + s - 280, 8);
    }
  }

  std::uint64_t accumulator_ = 0;
  unsigned filled_ = 0;
};

void literals(Deflate64Writer& writer, const std::string& bytes) {
  for (char c : bytes) writer.literal(static_cast<std::uint8_t>(c));
}

RawEntry deflate64_entry(const std::string& name, const std::string& stream, const std::string& expected) {
  RawEntry entry;
  entry.name = name;
  entry.method = 9;
  entry.data = stream;
  entry.crc32 = crc32_of(expected);
  entry.uncompressed_size = expected.size();
  return entry;
}

TEST(Deflate64, LongLengthsAndFarDistancesDecodeLike7Zip) {
  Deflate64Writer w;
  w.begin_fixed_block(false);
  literals(w, random_bytes(70000, 21));
  for (int round = 0; round < 8; ++round) {
    w.match(65538, 60000);     // longest length (code 285, extra 65535), distance code 31
    w.match(10, 40000, true);  // a short length through code 285, distance code 30
    w.match(300, 65536);       // the farthest distance: code 31 with extra 16383
    w.match(5000, 1);          // a run
    w.match(1000, 5);          // a short repeating pattern
    w.match(258, 32768);       // Deflate's own farthest distance
    w.match(70, 49153);        // base of code 31
    w.match(3, 32769);         // base of code 30
    literals(w, random_bytes(3000, 30 + round));
  }
  w.end_block();
  w.stored_block(false, random_bytes(1000, 40));
  w.begin_fixed_block(true);
  w.match(65538, 49153);
  w.literal('!');
  w.end_block();
  const std::string stream = w.finish();
  ASSERT_GT(w.expected.size(), 600000u);  // the window slides several times

  TempDir temp;
  write_file(temp / "d64.zip", assemble_zip({deflate64_entry("long.bin", stream, w.expected)}));
  auto archive = Archive::open(temp / "d64.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  auto data = read_entry(**archive, 0);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_TRUE(*data == w.expected);
  // An independent decoder agrees that the hand-made stream means these bytes.
  EXPECT_EQ(run("7zz t " + shell_quote(temp / "d64.zip") + " >/dev/null"), 0);
}

TEST(Deflate64, MalformedStreamsFailWithTheirReason) {
  struct Case {
    const char* label;
    std::string stream;
    std::string expected;  // what the entry claims to hold
    const char* reason;
  };
  std::vector<Case> cases;
  {
    Deflate64Writer w;
    w.begin_fixed_block(true);
    w.literal('a');
    w.match(3, 2);  // two bytes back with only one decoded
    w.end_block();
    cases.push_back({"distance too far back", w.finish(), "aaaa", "invalid distance too far back"});
  }
  {
    Deflate64Writer w;
    w.bits(1, 1);
    w.bits(3, 2);
    cases.push_back({"block type 3", w.finish(), "x", "invalid block type"});
  }
  {
    Deflate64Writer w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    w.bits(5, 16);
    w.bits(5, 16);  // not the complement
    w.bits(0, 32);
    w.bits(0, 8);
    cases.push_back({"stored lengths", w.finish(), "xxxxx", "invalid stored block lengths"});
  }
  {
    Deflate64Writer w;
    w.begin_fixed_block(true);
    literals(w, random_bytes(5000, 50));
    w.match(60000, 3000);
    w.end_block();
    std::string stream = w.finish();
    stream.resize(stream.size() / 2);
    cases.push_back({"truncated", stream, w.expected, "compressed data ends too early"});
  }
  TempDir temp;
  for (const Case& c : cases) {
    write_file(temp / "bad.zip", assemble_zip({deflate64_entry("bad.bin", c.stream, c.expected)}));
    auto archive = Archive::open(temp / "bad.zip");
    ASSERT_TRUE(archive.ok()) << c.label;
    auto data = read_entry(**archive, 0);
    ASSERT_FALSE(data.ok()) << c.label;
    EXPECT_EQ(data.error(), std::string("Damaged data in entry 'bad.bin' (Deflate64): ") + c.reason) << c.label;
  }
}

// The Deflate variant of our inflater decodes whatever zlib writes, at every level and
// strategy, exactly as zlib itself does.
TEST(Deflate64, DeflateVariantAgreesWithZlib) {
  TempDir temp;
  const std::string content = make_content(1500000, 77) + random_bytes(100000, 78) + std::string(300000, 'z');
  struct Setting {
    int level;
    int strategy;
  };
  for (const Setting setting : {Setting{0, Z_DEFAULT_STRATEGY}, Setting{1, Z_DEFAULT_STRATEGY},
                                Setting{6, Z_DEFAULT_STRATEGY}, Setting{9, Z_DEFAULT_STRATEGY}, Setting{6, Z_FIXED},
                                Setting{6, Z_HUFFMAN_ONLY}, Setting{6, Z_RLE}, Setting{6, Z_FILTERED}}) {
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, setting.level, Z_DEFLATED, -MAX_WBITS, 9, setting.strategy), Z_OK);
    std::string packed(deflateBound(&z, content.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    write_file(temp / "raw.deflate", packed);

    auto file = ArchiveFile::open(temp / "raw.deflate");
    ASSERT_TRUE(file.ok());
    std::vector<std::byte> input_buffer(4096), output_buffer(65536);  // small: many refills
    const EntryContext context("raw", "Deflate");
    std::string decoded;
    const Sink sink = [&decoded](std::span<const std::byte> bytes) -> util::Status {
      decoded.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return util::ok_status();
    };
    EntryInput in(**file, 0, packed.size(), input_buffer, context);
    EntryOutput out(sink, content.size(), output_buffer, context);
    util::Status status = inflate(in, out, InflateVariant::deflate);
    ASSERT_TRUE(status.ok()) << "level " << setting.level << ": " << status.error();
    ASSERT_TRUE(out.finish(crc32_of(content)).ok()) << "level " << setting.level;
    EXPECT_TRUE(decoded == content) << "level " << setting.level << " strategy " << setting.strategy;
  }
}

}  // namespace
}  // namespace launcher::zip::testing

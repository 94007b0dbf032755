/*
 * Decodes a raw Deflate or Deflate64 stream from EntryInput into EntryOutput. Inflater reads the
 * stream through a 64-bit bit buffer refilled from the input's blocks and decodes each block with
 * fixed or per-block Huffman tables. Literals and match copies go into one window that keeps 64
 * KiB of history ahead of up to 256 KiB of fresh output. That output is flushed whenever the chunk
 * fills and once at the end. Failures are thrown as InflateFailure from anywhere in the loops, and
 * inflate() turns them back into a Status.
 */
#include "zip/inflate64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "zip/huffman_table.h"

namespace launcher::zip {

namespace {

// The bit reader loads 8 input bytes as one little-endian word.
static_assert(std::endian::native == std::endian::little);

// Literal/length codes resolve in one lookup up to 10 bits and distance codes up to 8; longer
// codes go through a subtable.
constexpr unsigned kLiteralPrimaryBits = 10;
constexpr unsigned kDistancePrimaryBits = 8;
constexpr std::size_t kLiteralSymbols = 288;
constexpr std::size_t kDistanceSymbols = 32;
constexpr std::size_t kCodeLengthSymbols = 19;

constexpr std::size_t kHistory = 64 * 1024;  // enough for both variants
constexpr std::size_t kChunk = 256 * 1024;   // decoded bytes handed out at a time
constexpr std::size_t kMaxMatch = 65538;     // Deflate64's longest match
constexpr std::size_t kCopySlack = 8;        // match copies may write 8-byte words past their end
// A match starts only below kHistory + kChunk, since codes() flushes first, so it ends at most
// kMaxMatch past that, and its word copies end at most kCopySlack further.
constexpr std::size_t kWindowSize = kHistory + kChunk + kMaxMatch + kCopySlack;

// Length symbols 257 to 285: base length and number of extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols 0 to 31; Deflate uses only 0 to 29.
constexpr std::array<std::uint16_t, 32> kDistanceBase{
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block lists the code length code lengths.
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Alphabets {
  std::array<SymbolMeaning, kLiteralSymbols> literal{};
  std::array<SymbolMeaning, kDistanceSymbols> distance{};
  std::array<SymbolMeaning, kCodeLengthSymbols> code_length{};
};

// Gives each symbol its table meaning: literal byte, end of block, or a length or distance base
// with its extra bit count as the op.
Alphabets make_alphabets(InflateVariant variant) {
  Alphabets a;
  for (std::uint16_t i = 0; i < 256; ++i) a.literal[i] = {i, kOpLiteral};
  a.literal[256] = {0, kOpEndOfBlock};
  for (std::size_t i = 0; i < kLengthBase.size(); ++i) a.literal[257 + i] = {kLengthBase[i], kLengthExtra[i]};
  a.literal[286] = a.literal[287] = {0, kOpInvalid};
  for (std::size_t i = 0; i < kDistanceSymbols; ++i) a.distance[i] = {kDistanceBase[i], kDistanceExtra[i]};
  if (variant == InflateVariant::deflate64) {
    // In Deflate64, symbol 285 has base 3 and 16 extra bits, reaching 3 + 65535 = 65538 instead of
    // Deflate's fixed 258.
    a.literal[285] = {3, 16};
  } else {
    // Deflate has no distance symbols 30 and 31; Deflate64 uses them to reach 49153 + 16383 =
    // 65536.
    a.distance[30] = a.distance[31] = {0, kOpInvalid};
  }
  // Code length symbols decode to their own number, 0 to 18.
  for (std::uint16_t i = 0; i < kCodeLengthSymbols; ++i) a.code_length[i] = {i, kOpLiteral};
  return a;
}

// Carries a failure out of the decoding loops to inflate(), which turns it into a Status.
struct InflateFailure {
  util::Error error;
};

class Inflater {
 public:
  Inflater(EntryInput& in, EntryOutput& out, InflateVariant variant)
      : in_(in),
        out_(out),
        variant_(variant),
        alphabets_(make_alphabets(variant)),
        window_(new std::uint8_t[kWindowSize]) {}

  // Each block starts from a full refill, so its 3 header bits and a stored block's alignment and
  // lengths never run the bit buffer dry.
  void run() {
    bool final_block = false;
    while (!final_block) {
      refill();
      final_block = take(1) != 0;
      switch (take(2)) {
        case 0:
          stored_block();
          break;
        case 1:
          fixed_block();
          break;
        case 2:
          dynamic_block();
          break;
        default:
          throw damaged("invalid block type");
      }
    }
    // Fails if the last block's bits reached into the zero bytes past the data.
    check_not_overrun();
    flush();
  }

 private:
  // ---- input bits, least significant first ----

  // Brings the bit buffer to at least 56 bits. Past the end of the data it appends zero
  // bytes, and fails once any of them would have been consumed.
  void refill() {
    if (end_ - next_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      // Above count_, bits_ may now hold high bytes of the word; the next fast refill ORs the same
      // bytes into the same positions, and the slow path masks them off.
      bits_ |= word << count_;
      // Takes whole bytes only: e.g. count_ 10 advances 6 bytes to 58 bits, and 10 | 56 gives that
      // same 58.
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    // Clears the bits above count_ left by the fast path before bytes are ORed in one at a time.
    bits_ &= count_ == 0 ? 0 : ~std::uint64_t{0} >> (64 - count_);
    while (count_ < 56) {
      // Past the end of the input, zero bytes are counted as phantom bytes; they are an error only
      // once consumed.
      if (next_ == end_ && !fetch()) {
        check_not_overrun();
        ++phantom_bytes_;
        count_ += 8;
        continue;
      }
      bits_ |= std::uint64_t{*next_++} << count_;
      count_ += 8;
    }
  }

  bool fetch() {
    if (in_.exhausted()) return false;
    auto block = in_.next();
    if (!block) throw InflateFailure{util::failure_of(block)};
    next_ = reinterpret_cast<const std::uint8_t*>(block->data());
    end_ = next_ + block->size();
    return true;
  }

  void check_not_overrun() const {
    // Phantom bytes sit at the top of the buffer, so more phantom bits than bits left means some
    // were consumed.
    if (phantom_bytes_ * 8 > count_) throw InflateFailure{in_.truncated()};
  }

  std::uint32_t take(unsigned n) {
    // Callers refill first; no call here takes more than 16 bits.
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return value;
  }

  HuffmanEntry decode(const HuffmanEntry* table, unsigned primary_bits) {
    // A subtable link first drops the primary bits, then indexes the subtable with the bits that
    // follow.
    HuffmanEntry entry = table[bits_ & ((1u << primary_bits) - 1)];
    if (entry.op >= kOpSubtable) {
      take(primary_bits);
      entry = table[entry.value + (bits_ & ((1u << (entry.op - kOpSubtable)) - 1))];
    }
    take(entry.bits);
    return entry;
  }

  InflateFailure damaged(const char* detail) const { return InflateFailure{in_.damaged(detail)}; }

  // ---- output window ----

  // Hands out the decoded bytes and keeps the last 64 KiB as history for matches.
  void flush() {
    if (pos_ > emitted_) {
      if (util::Status written =
              out_.write({reinterpret_cast<const std::byte*>(window_.get() + emitted_), pos_ - emitted_});
          !written) {
        throw InflateFailure{util::failure_of(written)};
      }
    }
    // Keeps the last 64 KiB at the window's start; until then nothing moves, so the window holds
    // all output so far.
    if (pos_ > kHistory) {
      std::memmove(window_.get(), window_.get() + pos_ - kHistory, kHistory);
      pos_ = kHistory;
    }
    emitted_ = pos_;
  }

  void copy_match(std::size_t length, std::size_t distance) {
    // Until the window first slides it holds everything decoded so far; afterwards it
    // always holds the full 64 KiB, the farthest any distance reaches.
    if (distance > pos_) throw damaged("invalid distance too far back");
    std::uint8_t* to = window_.get() + pos_;
    const std::uint8_t* from = to - distance;
    pos_ += length;
    // One memcpy when source and target do not overlap; overlapping copies repeat the last
    // `distance` bytes, e.g. distance 1 and length 5 write five copies of one byte.
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else if (distance >= 8) {
      std::uint8_t* const end = to + length;
      do {  // each word reads only bytes already written: distance >= 8
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
      } while (to < end);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else {
      // Distances 2 to 7 overlap within a word, so bytes are copied one at a time.
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  // ---- blocks ----

  void stored_block() {
    take(count_ & 7);  // to the byte boundary
    // After alignment count_ is at least 46, enough for both 16-bit lengths without a refill.
    const std::uint32_t length = take(16);
    // The second length must be the ones' complement of the first.
    if ((take(16) ^ 0xFFFF) != length) throw damaged("invalid stored block lengths");
    std::size_t left = length;
    while (left > 0) {
      // Stored bytes go straight into the window, so it is flushed like decoded output.
      if (pos_ >= kHistory + kChunk) flush();
      std::size_t room = std::min(left, kHistory + kChunk - pos_);
      std::uint8_t* to = window_.get() + pos_;
      if (count_ >= 8) {  // whole bytes still in the bit buffer come first
        const std::size_t n = std::min<std::size_t>(room, count_ / 8);
        for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>(take(8));
        // Some of these bytes may be phantom zeros; this catches them.
        check_not_overrun();
        pos_ += n;
        left -= n;
        continue;
      }
      bits_ = 0;  // the bytes ahead of the buffer are read directly now
      // A stored block that runs past the input is truncated.
      if (next_ == end_ && !fetch()) throw InflateFailure{in_.truncated()};
      const std::size_t n = std::min(room, static_cast<std::size_t>(end_ - next_));
      std::memcpy(to, next_, n);
      next_ += n;
      pos_ += n;
      left -= n;
    }
  }

  void fixed_block() {
    // The fixed code's tables are built once per Inflater and reused by later fixed blocks.
    if (!fixed_ready_) {
      std::array<std::uint8_t, kLiteralSymbols> literal{};
      std::fill(literal.begin(), literal.begin() + 144, 8);
      std::fill(literal.begin() + 144, literal.begin() + 256, 9);
      std::fill(literal.begin() + 256, literal.begin() + 280, 7);
      std::fill(literal.begin() + 280, literal.end(), 8);
      std::array<std::uint8_t, kDistanceSymbols> distance{};
      distance.fill(5);
      build_huffman_table(literal, alphabets_.literal, kLiteralPrimaryBits, fixed_literal_);
      build_huffman_table(distance, alphabets_.distance, kDistancePrimaryBits, fixed_distance_);
      fixed_ready_ = true;
    }
    codes(fixed_literal_.data(), fixed_distance_.data());
  }

  void dynamic_block() {
    refill();
    // Takes 5 + 5 + 4 = 14 bits, well within the refill just made.
    const std::size_t literal_count = take(5) + 257;
    const std::size_t distance_count = take(5) + 1;
    const std::size_t code_length_count = take(4) + 4;
    const std::size_t max_distance_count = variant_ == InflateVariant::deflate64 ? 32 : 30;
    // Deflate64 allows all 32 distance symbols, Deflate only 30; a literal/length count above 286
    // is refused for both.
    if (literal_count > 286 || distance_count > max_distance_count) {
      throw damaged("too many length or distance symbols");
    }

    std::array<std::uint8_t, kCodeLengthSymbols> code_lengths{};
    for (std::size_t i = 0; i < code_length_count; ++i) {
      refill();
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    // Code length codes are at most 7 bits long, so a 128-entry primary table without subtables
    // holds them all.
    std::array<HuffmanEntry, 128> code_length_table{};
    if (!build_huffman_table(code_lengths, alphabets_.code_length, 7, code_length_table)) {
      throw damaged("invalid code lengths set");
    }

    // Literal and distance lengths are read as one run, so a repeat may cross from one set into
    // the other.
    std::array<std::uint8_t, kLiteralSymbols + kDistanceSymbols> lengths{};
    const std::size_t total = literal_count + distance_count;
    std::size_t filled = 0;
    while (filled < total) {
      refill();
      const HuffmanEntry entry = decode(code_length_table.data(), 7);
      if (entry.op != kOpLiteral) throw damaged("invalid code lengths set");
      std::uint8_t repeated = 0;
      std::size_t times = 1;
      // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
      // 138 zeros.
      switch (entry.value) {
        case 16:
          if (filled == 0) throw damaged("invalid bit length repeat");
          repeated = lengths[filled - 1];
          times = 3 + take(2);
          break;
        case 17:
          times = 3 + take(3);
          break;
        case 18:
          times = 11 + take(7);
          break;
        default:
          repeated = static_cast<std::uint8_t>(entry.value);
          break;
      }
      // A repeat may not run past the counts given in the header.
      if (times > total - filled) throw damaged("invalid bit length repeat");
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), times, repeated);
      filled += times;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) throw damaged("invalid code -- missing end-of-block");

    const std::span<const std::uint8_t> all(lengths);
    if (!build_huffman_table(all.first(literal_count), alphabets_.literal, kLiteralPrimaryBits, literal_table_)) {
      throw damaged("invalid literal/lengths set");
    }
    if (!build_huffman_table(all.subspan(literal_count, distance_count), alphabets_.distance, kDistancePrimaryBits,
                             distance_table_)) {
      throw damaged("invalid distances set");
    }
    codes(literal_table_.data(), distance_table_.data());
  }

  // Decodes literals and matches until the end-of-block code.
  void codes(const HuffmanEntry* literal_table, const HuffmanEntry* distance_table) {
    for (;;) {
      // Flushing before each symbol keeps every literal and match inside the window.
      if (pos_ >= kHistory + kChunk) flush();
      refill();
      HuffmanEntry entry = decode(literal_table, kLiteralPrimaryBits);
      if (entry.op == kOpLiteral) {
        window_[pos_++] = static_cast<std::uint8_t>(entry.value);
        continue;
      }
      if (entry.op == kOpEndOfBlock) return;
      if (entry.op > 16) throw damaged("invalid literal/length code");
      const std::size_t length = entry.value + take(entry.op);  // at most 15 + 16 bits used of 56

      refill();
      entry = decode(distance_table, kDistancePrimaryBits);
      // Unused patterns and Deflate's symbols 30 and 31 decode as kOpInvalid.
      if (entry.op > 16) throw damaged("invalid distance code");
      const std::size_t distance = entry.value + take(entry.op);
      copy_match(length, distance);
    }
  }

  EntryInput& in_;
  EntryOutput& out_;
  InflateVariant variant_;
  Alphabets alphabets_;

  // The unread part of the current input block.
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  // bits_ holds count_ valid bits, least significant first; phantom_bytes_ counts zero bytes
  // appended after the input ended.
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned phantom_bytes_ = 0;

  std::unique_ptr<std::uint8_t[]> window_;
  // pos_ is the next write position in the window, and emitted_ is the end of what was already
  // written out.
  std::size_t pos_ = 0;
  std::size_t emitted_ = 0;

  bool fixed_ready_ = false;
  // Each table is sized for its worst case by huffman_table_size.
  std::array<HuffmanEntry, huffman_table_size(kLiteralSymbols, kLiteralPrimaryBits)> fixed_literal_{};
  std::array<HuffmanEntry, huffman_table_size(kDistanceSymbols, kDistancePrimaryBits)> fixed_distance_{};
  std::array<HuffmanEntry, huffman_table_size(kLiteralSymbols, kLiteralPrimaryBits)> literal_table_{};
  std::array<HuffmanEntry, huffman_table_size(kDistanceSymbols, kDistancePrimaryBits)> distance_table_{};
};

}  // namespace

util::Status inflate(EntryInput& in, EntryOutput& out, InflateVariant variant) {
  try {
    // The Inflater lives on the heap because its four tables alone take 116736 bytes.
    auto inflater = std::make_unique<Inflater>(in, out, variant);
    inflater->run();
  } catch (const InflateFailure& failure) {
    return failure.error;
  }
  return util::ok_status();
}

}  // namespace launcher::zip

#pragma once
// Canonical Huffman decoding tables for the inflater: a primary table indexed by the
// next `primary_bits` bits of the stream (least significant bit first), with subtables
// for the longer codes, so one or two lookups decode any symbol.

#include <cstddef>
#include <cstdint>
#include <span>

namespace launcher::zip {

// What a decoded symbol means to the inflater.
enum HuffmanOp : std::uint8_t {
  // 0..16: a length or distance: `value` is the base, the op the number of extra bits.
  kOpLiteral = 64,  // `value` is the byte
  kOpEndOfBlock = 65,
  kOpInvalid = 66,   // a bit pattern that no code of this table uses
  kOpSubtable = 128  // kOpSubtable + n: `value` is the offset of a subtable of n index bits
};

struct HuffmanEntry {
  std::uint16_t value;
  std::uint8_t bits;  // bits taken by this lookup
  std::uint8_t op;
};

// The meaning of each symbol of an alphabet, independent of its code length.
struct SymbolMeaning {
  std::uint16_t value;
  std::uint8_t op;
};

inline constexpr unsigned kMaxCodeBits = 15;

// Upper bound of a table's entries: the primary table plus, for each symbol longer
// than the primary bits, at most one subtable of 2^(15 - primary_bits) entries.
constexpr std::size_t huffman_table_size(std::size_t symbols, unsigned primary_bits) {
  return (std::size_t{1} << primary_bits) + symbols * (std::size_t{1} << (kMaxCodeBits - primary_bits));
}

// Fills `table` for the code lengths `lengths` (0 = unused symbol). Returns false when
// the lengths over-subscribe the code; an incomplete code is accepted and its unused
// patterns decode as kOpInvalid.
bool build_huffman_table(std::span<const std::uint8_t> lengths, std::span<const SymbolMeaning> meanings,
                         unsigned primary_bits, std::span<HuffmanEntry> table);

}  // namespace launcher::zip

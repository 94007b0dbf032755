/*
 * Builds two-level lookup tables from code lengths. It counts the codes of each length, refuses
 * over-subscribed sets, assigns canonical codes and bit-reverses them to match the stream's order.
 * Last, it fills the primary table and the subtables that longer codes need.
 */
#include "zip/huffman_table.h"

#include <algorithm>
#include <array>

namespace launcher::zip {

namespace {

// Reverses the low `length` bits: code 0b110 with length 3 becomes 0b011.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
  std::uint32_t reversed = 0;
  for (unsigned i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

}  // namespace

bool build_huffman_table(std::span<const std::uint8_t> lengths, std::span<const SymbolMeaning> meanings,
                         unsigned primary_bits, std::span<HuffmanEntry> table) {
  constexpr std::size_t kMaxSymbols = 320;
  if (lengths.size() > kMaxSymbols || meanings.size() < lengths.size()) return false;

  std::array<std::uint32_t, kMaxCodeBits + 1> count{};
  for (std::uint8_t length : lengths) {
    if (length > kMaxCodeBits) return false;
    ++count[length];
  }
  // Unused symbols have length 0 and must not take code space.
  count[0] = 0;
  // left counts the patterns still free at each length; e.g. lengths {1,1,1} leave 2 - 3 = -1 at
  // length 1 and are refused.
  std::int64_t left = 1;
  for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
    left = (left << 1) - count[length];
    if (left < 0) return false;  // over-subscribed
  }

  std::array<std::uint32_t, kMaxCodeBits + 2> next_code{};
  for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
    // Each length's first code follows the last code of the shorter lengths, doubled; lengths
    // {2,1,3,3} give codes 10, 0, 110 and 111.
    next_code[length + 1] = (next_code[length] + count[length]) << 1;
  }
  std::array<std::uint32_t, kMaxSymbols> reversed{};
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    // Symbols of equal length receive consecutive codes in symbol order.
    if (length != 0) reversed[symbol] = reverse_bits(next_code[length]++, length);
  }

  const std::size_t primary_size = std::size_t{1} << primary_bits;
  const std::uint32_t primary_mask = static_cast<std::uint32_t>(primary_size - 1);
  // Patterns that no code reaches stay kOpInvalid, which is how an incomplete code decodes.
  std::fill(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(primary_size), HuffmanEntry{0, 0, kOpInvalid});

  // Subtables: one per primary pattern shared by longer codes, as wide as the longest.
  std::array<std::uint8_t, 1u << 10> longest{};
  // longest is indexed by primary pattern, so primary_bits may be at most 10.
  if (primary_size > longest.size()) return false;
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] > primary_bits) {
      std::uint8_t& widest = longest[reversed[symbol] & primary_mask];
      widest = std::max(widest, lengths[symbol]);
    }
  }
  std::size_t next_free = primary_size;
  for (std::size_t prefix = 0; prefix < primary_size; ++prefix) {
    if (longest[prefix] == 0) continue;
    // The link entry consumes the primary bits, and its op carries the subtable's index width.
    const unsigned sub_bits = longest[prefix] - primary_bits;
    const std::size_t sub_size = std::size_t{1} << sub_bits;
    // Subtables are laid out one after another, following the primary table.
    if (next_free + sub_size > table.size()) return false;
    table[prefix] = {static_cast<std::uint16_t>(next_free), static_cast<std::uint8_t>(primary_bits),
                     static_cast<std::uint8_t>(kOpSubtable + sub_bits)};
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(next_free), sub_size, HuffmanEntry{0, 0, kOpInvalid});
    next_free += sub_size;
  }

  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const SymbolMeaning meaning = meanings[symbol];
    if (length <= primary_bits) {
      const HuffmanEntry entry{meaning.value, static_cast<std::uint8_t>(length), meaning.op};
      // A code no longer than the primary width fills every slot whose low bits equal it, one
      // every 2^length entries.
      for (std::size_t i = reversed[symbol]; i < primary_size; i += std::size_t{1} << length) table[i] = entry;
    } else {
      const HuffmanEntry link = table[reversed[symbol] & primary_mask];
      const std::size_t sub_size = std::size_t{1} << (link.op - kOpSubtable);
      const HuffmanEntry entry{meaning.value, static_cast<std::uint8_t>(length - primary_bits), meaning.op};
      const std::size_t step = std::size_t{1} << (length - primary_bits);
      // Inside the subtable the index is the code's bits above the primary ones, repeated across
      // the patterns that a shorter code leaves free.
      for (std::size_t i = reversed[symbol] >> primary_bits; i < sub_size; i += step) table[link.value + i] = entry;
    }
  }
  return true;
}

}  // namespace launcher::zip

/*
 * The reader's failure texts, kept as plain C strings; the reader appends " at line {} column {}"
 * to each one except when it reads a parsed value, where no position is added.
 */
#pragma once
// The reader's failure texts, one place for all of them.

namespace launcher::json::texts {

inline constexpr const char* kEofList = "EOF while parsing a list";
inline constexpr const char* kEofObject = "EOF while parsing an object";
inline constexpr const char* kEofString = "EOF while parsing a string";
// A kept number that ends with the text reports this text, while a skipped number reports
// kInvalidNumber in the same place.
inline constexpr const char* kEofValue = "EOF while parsing a value";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedCommaOrBracket = "expected `,` or `]`";
inline constexpr const char* kExpectedCommaOrBrace = "expected `,` or `}`";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidCodePoint = "invalid unicode code point";
// Raised for a raw byte below 0x20 inside a string; such bytes must be written as escapes.
inline constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kKeyMustBeString = "key must be a string";
inline constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingCharacters = "trailing characters";
inline constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
// Raised by enter_nesting when objects and arrays open at the 128th level; skip_value has no such
// limit.
inline constexpr const char* kRecursionLimit = "recursion limit exceeded";

}  // namespace launcher::json::texts

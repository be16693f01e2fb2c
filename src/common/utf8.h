#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

/// One character decoded from UTF-8 and the bytes it took.
struct Utf8Character {
  char32_t code_point;
  std::size_t length;
};

/// Decodes the character at the start of `text` (which is not empty);
/// nothing when those bytes are not the shortest UTF-8 form of a Unicode
/// scalar value: a byte that starts no sequence, a sequence cut short or
/// broken by a byte that does not continue it, an overlong form, a surrogate,
/// a code point past U+10FFFF.
std::optional<Utf8Character> DecodeUtf8(std::string_view text);

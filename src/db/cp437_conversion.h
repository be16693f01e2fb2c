#pragma once
#include <cstddef>
#include <string>
#include <string_view>

/// What stopped a text from becoming code page 437.
enum class Cp437Problem {
  None,            ///< every character converted
  NotUtf8,         ///< the bytes at `column` are no UTF-8 character
  NoSuchCharacter  ///< the character at `column` has no code page 437 code
};

/// A UTF-8 text as code page 437 codes, one byte per character, or where and
/// why the conversion stopped.
struct Cp437Conversion {
  std::string codes;                       ///< the codes of the characters converted
  Cp437Problem problem = Cp437Problem::None;
  std::size_t column = 0;                  ///< 1-based character position of the problem
  char32_t code_point = 0;                 ///< the character, for NoSuchCharacter
};

/// Converts UTF-8 to code page 437: printable ASCII as itself, every other
/// character to the code whose PC glyph it is (so "☺" becomes code 1 and "é"
/// code 130).  Control characters (tab, carriage return, C1 controls, DEL)
/// are no text and are refused, as are overlong forms, surrogates and
/// truncated sequences.
Cp437Conversion Utf8ToCp437(std::string_view text);

/// Shows code page 437 codes in UTF-8, every code as its PC glyph, so that
/// no control code reaches a terminal; the blanks and zero bytes at the end
/// are dropped.
std::string ShownCp437(std::string_view codes);

/// How a line's bytes read as UTF-8.
enum class Utf8Look {
  NotUtf8,    ///< some bytes are no UTF-8 character
  Ascii,      ///< every byte below 128: the same text in either character set
  MultiByte,  ///< UTF-8 with at least one character of several bytes
};

/// Reads `bytes` as UTF-8, to tell a UTF-8 text given as a DOS text: "é"
/// as UTF-8 is the two bytes C3 A9, which code page 437 takes as "├⌐".
Utf8Look LookAsUtf8(std::string_view bytes);

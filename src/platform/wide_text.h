#pragma once
#include <optional>
#include <string>
#include <string_view>

/// Windows hands texts over in UTF-16 (its "wide" characters); the program
/// works in code page 437, the character set of the game and its files.
/// These conversions are plain computations, built on every host.

/// The part of a Windows command line that follows the program's name, as
/// DOS handed a program its command tail: unsplit, starting with the blank
/// or tab that ends the name.  As Windows finds the program: a name that
/// starts with a double quote ends at the next one ("C:\Program Files\x.exe"
/// F:5 gives " F:5"), any other at the first blank or tab.
std::u16string_view TailAfterProgramName(std::u16string_view command_line);

/// The one argument a command tail holds, as it was typed: the tail without
/// the blanks and tabs around it, when that is a word with no blank, tab or
/// double quote in it; nothing for an empty tail or one of several words or
/// quotes, which Windows would not take as that one word alone.
std::optional<std::u16string_view> SoleWordOfTail(std::u16string_view tail);

/// A UTF-16 text as code page 437 codes: ASCII (controls included) as itself,
/// every other character as its code page 437 code, and "?" for a character
/// code page 437 cannot hold or a surrogate that has no partner.
std::string Cp437FromUtf16(std::u16string_view text);

/// UTF-8 bytes as UTF-16; a byte that does not belong to a well-formed UTF-8
/// sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

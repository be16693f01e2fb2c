#pragma once
#include <string_view>

/// Reads a number from the front of a text, the way the sender text is read:
/// blanks skipped, the "&H" and "&O" forms, the decimal form with blanks
/// ignored inside it, and the type marks % & ! #.  Fails with TypeMismatch
/// when a type mark is broken and with Overflow beyond the double-precision
/// range.  A text without a number reads as 0.
double ReadNumber(std::string_view text);

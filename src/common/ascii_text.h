#pragma once
#include <string_view>

/// The capital of a letter a to z; every other byte stays as it is, so that
/// no character outside ASCII changes with the host's locale.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// True when the texts differ at most in the letters a to z, as a run
/// compares names.
bool SameLetters(std::string_view a, std::string_view b);

/// The text without the blanks (code 32) at its end.
std::string_view WithoutTrailingBlanks(std::string_view text);

#include "driver/read_number.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/run_error.h"

namespace {

/// How far a number's text is read: at most this many characters from the
/// start of the number.
constexpr std::size_t kMostCharacters = 255;

/// Significant digits that take part in the value; later ones only move the
/// decimal point.
constexpr int kKeptDigits = 18;

/// The exponent as typed never goes beyond this magnitude.
constexpr int kMostExponent = 32767;

/// Bounds for the power of ten applied to the kept digits.  Beyond them the
/// value is out of the double range or below its smallest step anyway; the
/// bounds keep the arithmetic small.
constexpr int kLowestPower = -346;
constexpr int kHighestPower = 314;

/// Digits and powers of ten within which the value is worked out directly:
/// 10^15 is below 2^53, and 10^22 is the highest power of ten a double holds
/// exactly.
constexpr std::size_t kExactDigits = 15;
constexpr int kExactPower = 22;
constexpr double kExactPowersOfTen[kExactPower + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// What the number's form says about a type mark: whether it is whole (at
/// least one digit, no decimal point, no exponent letter).
struct ReadForm {
  double value;
  bool whole;
};

/// A cursor over the part of the text that is looked at.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[at]; }
};

bool IsFrontSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

/// Inside the decimal form a carriage return is passed over as well.
bool IsInnerSpace(char ch) { return IsFrontSpace(ch) || ch == '\r'; }

/// The value of `ch` as a digit of `base` (8 or 16), or -1.
int DigitValue(char ch, int base) {
  int value = -1;
  if (ch >= '0' && ch <= '9') {
    value = ch - '0';
  } else if (ch >= 'A' && ch <= 'F') {
    value = ch - 'A' + 10;
  } else if (ch >= 'a' && ch <= 'f') {
    value = ch - 'a' + 10;
  }
  return value < base ? value : -1;
}

/// The "&H" and "&O" forms; the cursor stands on the "&".  Digits beyond 32
/// bits push the high ones out: the low 32 bits are kept.
ReadForm ReadBased(Cursor& in) {
  ++in.at;  // the "&"
  int base = 8;
  bool prefix = true;
  const char picker = in.Peek();
  if (picker == 'H' || picker == 'h') {
    base = 16;
    ++in.at;
  } else if (picker == 'O' || picker == 'o') {
    ++in.at;
  } else {
    // Any other character is the first candidate octal digit, a sign too:
    // "&-7" has no digit and reads as 0.
    prefix = false;
  }

  bool negative = false;
  if (prefix && (in.Peek() == '+' || in.Peek() == '-')) {
    negative = in.Peek() == '-';
    ++in.at;
  }

  std::uint32_t bits = 0;
  bool any_digit = false;
  while (!in.AtEnd()) {
    const int digit = DigitValue(in.Peek(), base);
    if (digit < 0) break;
    bits = bits * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    any_digit = true;
    ++in.at;
  }
  if (negative) bits = ~bits + 1u;

  double value;
  if ((bits >> 16) == 0) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  } else {
    value = static_cast<std::int32_t>(bits);
  }
  return {value, any_digit};
}

/// Skips the blanks, tabs, line feeds and carriage returns that may stand
/// anywhere inside a decimal number.
void SkipInnerSpace(Cursor& in) {
  while (!in.AtEnd() && IsInnerSpace(in.Peek())) ++in.at;
}

/// Reads a "+" or "-" where the cursor stands; true for a "-".
bool ReadSign(Cursor& in) {
  if (in.Peek() != '+' && in.Peek() != '-') return false;
  return in.text[in.at++] == '-';
}

/// The digits and decimal point of a decimal number: the significant digits
/// that take part in the value, and where the decimal point stands after
/// them.
struct Mantissa {
  std::string kept;
  int power = 0;
  bool any_digit = false;
  bool point = false;
};

/// Takes one digit into the mantissa: a leading zero only moves the point
/// when it stands after it, a digit past kKeptDigits only when it stands
/// before it.
void TakeDigit(char digit, Mantissa& number) {
  number.any_digit = true;
  if (digit == '0' && number.kept.empty()) {
    if (number.point) --number.power;  // a leading zero after the point
  } else if (number.kept.size() < static_cast<std::size_t>(kKeptDigits)) {
    number.kept.push_back(digit);
    if (number.point) --number.power;
  } else if (!number.point) {
    ++number.power;  // a dropped digit before the point still counts
  }
}

/// Reads digits and one decimal point, blanks passed over between them; a
/// second point or any other character ends them.
Mantissa ReadMantissa(Cursor& in) {
  Mantissa number;
  for (;;) {
    SkipInnerSpace(in);
    if (in.AtEnd()) break;
    const char ch = in.Peek();
    if (ch == '.') {
      if (number.point) break;  // a second point ends the number
      number.point = true;
    } else if (ch >= '0' && ch <= '9') {
      TakeDigit(ch, number);
    } else {
      break;
    }
    ++in.at;
  }
  return number;
}

/// The exponent of a decimal number: whether its letter (E or D, in either
/// case) stands where the cursor does, and its value, held within
/// kMostExponent.
struct Exponent {
  bool letter = false;
  int value = 0;
};

Exponent ReadExponent(Cursor& in) {
  Exponent exponent;
  const char letter = in.Peek();
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return exponent;
  exponent.letter = true;
  ++in.at;
  SkipInnerSpace(in);
  const bool negative = ReadSign(in);
  for (;;) {
    SkipInnerSpace(in);
    const char ch = in.Peek();
    if (in.AtEnd() || ch < '0' || ch > '9') break;
    exponent.value = exponent.value * 10 + (ch - '0');
    if (exponent.value > kMostExponent) exponent.value = kMostExponent;
    ++in.at;
  }
  if (negative) exponent.value = -exponent.value;
  return exponent;
}

/// The value of the kept digits (at least one, not all zeros) times ten to
/// `power`, rounded to the nearest double; +0 below the smallest step.
/// Fails with Overflow beyond the double range.
double ValueOf(const std::string& kept, int power) {
#if FLT_EVAL_METHOD == 0
  // Up to 15 digits are a whole number the double holds exactly, and so is
  // every power of ten up to 10^22: one multiplication or division of the
  // two rounds once, to the same nearest double strtod gives.  Every sender
  // a sysop types ("-4", "7", "2.5") is read this way, without the C
  // library's conversion and its tables.
  if (kept.size() <= kExactDigits && power >= -kExactPower && power <= kExactPower) {
    double whole = 0.0;
    for (const char digit : kept) whole = whole * 10.0 + (digit - '0');
    const double scale = kExactPowersOfTen[power < 0 ? -power : power];
    return power < 0 ? whole / scale : whole * scale;
  }
#endif
  if (power < kLowestPower) power = kLowestPower;
  if (power > kHighestPower) power = kHighestPower;
  // The text holds digits, "e" and a sign only, so the locale's decimal
  // point does not come into it; strtod rounds correctly.
  const std::string digits = kept + "e" + std::to_string(power);
  const double value = std::strtod(digits.c_str(), nullptr);
  if (std::isinf(value)) Raise(Failure::Overflow);
  return value;
}

/// The decimal form.  Fails with Overflow when the value is beyond the double
/// range.
ReadForm ReadDecimal(Cursor& in) {
  SkipInnerSpace(in);
  const bool negative = ReadSign(in);
  const Mantissa number = ReadMantissa(in);
  const Exponent exponent = ReadExponent(in);
  SkipInnerSpace(in);  // the type mark may stand after blanks

  const bool whole = number.any_digit && !number.point && !exponent.letter;
  if (number.kept.empty()) return {0.0, whole};  // no digit or zeros only: +0
  const double value = ValueOf(number.kept, number.power + exponent.value);
  if (value == 0.0) return {0.0, whole};  // below the smallest step: +0
  return {negative ? -value : value, whole};
}

}  // namespace

double ReadNumber(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t start = 0;
  while (start < text.size() && IsFrontSpace(text[start])) ++start;
  Cursor in{text.substr(start, kMostCharacters)};

  const ReadForm form = in.Peek() == '&' ? ReadBased(in) : ReadDecimal(in);

  if (!in.AtEnd()) {
    const char mark = in.Peek();
    if (mark == '%' &&
        !(form.whole && form.value >= -32768.0 && form.value <= 32767.0)) {
      Raise(Failure::TypeMismatch);
    }
    if (mark == '&' &&
        !(form.whole && form.value >= -2147483648.0 && form.value <= 2147483647.0)) {
      Raise(Failure::TypeMismatch);
    }
  }
  return form.value;
}

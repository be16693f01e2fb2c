#include "driver/read_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/run_error.h"

namespace {

/// One text and what reading it gives: a value, or a failure number.
struct NumberCase {
  std::string text;
  double value;
  int error;  // 0 when the text reads without failure
};

constexpr int kOverflow = NumberOf(Failure::Overflow);
constexpr int kTypeMismatch = NumberOf(Failure::TypeMismatch);

/// Checks every case of a table: the exact value read, or the failure number
/// raised.  A zero must be a positive zero.
void CheckTable(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    if (c.error != 0) {
      try {
        const double value = ReadNumber(c.text);
        ADD_FAILURE() << "read as " << value << ", expected failure " << c.error;
      } catch (const RunError& e) {
        EXPECT_EQ(e.number, c.error);
      }
      continue;
    }
    double value = -12345.0;
    try {
      value = ReadNumber(c.text);
    } catch (const RunError& e) {
      ADD_FAILURE() << "failed with " << e.number;
      continue;
    }
    EXPECT_EQ(value, c.value);
    if (c.value == 0.0) {
      EXPECT_FALSE(std::signbit(value)) << "negative zero";
    }
  }
}

// Sender texts as they come from the command line.
TEST(ReadNumber, SenderTexts) {
  CheckTable({
      {"ABC", 0.0, 0},
      {"-", 0.0, 0},
      {"1.5", 1.5, 0},
      {".5", 0.5, 0},
      {"1E2", 100.0, 0},
      {"2D1", 20.0, 0},
      {"1E", 1.0, 0},
      {"&HF", 15.0, 0},
      {"&17", 15.0, 0},
      {"&O7", 7.0, 0},
      {"1%", 1.0, 0},
      {"99&", 99.0, 0},
      {"%", 0.0, kTypeMismatch},
      {"1.%", 0.0, kTypeMismatch},
      {"-%", 0.0, kTypeMismatch},
      {"1E&", 0.0, kTypeMismatch},
  });
}

// The decimal form: signs, points, exponents, spaces inside, where it ends.
TEST(ReadNumber, DecimalForm) {
  CheckTable({
      {"", 0.0, 0},
      {"42", 42.0, 0},
      {"  \t\n-7", -7.0, 0},
      {"+3", 3.0, 0},
      {"1 2", 12.0, 0},
      {"- 1\t2\r3\n4", -1234.0, 0},
      {"1 . 5 E 1", 15.0, 0},
      {"1.25e-2", 0.0125, 0},
      {"5d+2", 500.0, 0},
      {"1E-", 1.0, 0},
      {"1..5", 1.0, 0},
      {"1.5.7", 1.5, 0},
      {"3E2E1", 300.0, 0},
      {"1E2.5", 100.0, 0},
      {"12-3", 12.0, 0},
      {"+-5", 0.0, 0},
      {".", 0.0, 0},
      {"7ABC", 7.0, 0},
      {std::string("12\0" "34", 5), 12.0, 0},
      {std::string("\0" "5", 2), 0.0, 0},
  });
}

// Zeros, whatever their sign or exponent, and values too small for a double
// read as a positive zero.
TEST(ReadNumber, NoNegativeZero) {
  CheckTable({
      {"-0", 0.0, 0},
      {"-0.000", 0.0, 0},
      {"-0E5", 0.0, 0},
      {"-.", 0.0, 0},
      {"-", 0.0, 0},
      {"-1E-400", 0.0, 0},
      {"&H-0", 0.0, 0},
  });
}

// The type marks right after the number.
TEST(ReadNumber, TypeMarks) {
  CheckTable({
      {"32767%", 32767.0, 0},
      {"-32768%", -32768.0, 0},
      {"32768%", 0.0, kTypeMismatch},
      {"-32769%", 0.0, kTypeMismatch},
      {"0%", 0.0, 0},
      {"1 %", 1.0, 0},
      {"2147483647&", 2147483647.0, 0},
      {"-2147483648&", -2147483648.0, 0},
      {"2147483648&", 0.0, kTypeMismatch},
      {"1.5&", 0.0, kTypeMismatch},
      {"1E2%", 0.0, kTypeMismatch},
      {"-&", 0.0, kTypeMismatch},
      {".%", 0.0, kTypeMismatch},
      {"1.5!", 1.5, 0},
      {"1.5#", 1.5, 0},
      {"1E2#", 100.0, 0},
      {"!", 0.0, 0},
      {"#", 0.0, 0},
      {"1.5$", 1.5, 0},
      {"1.5 x%", 1.5, 0},  // nothing after the ending character is looked at
      {"&HFFFF%", -1.0, 0},
      {"&H7FFF%", 32767.0, 0},
      {"&H10000%", 0.0, kTypeMismatch},
      {"&H10000&", 65536.0, 0},
      {"&HFFFFFFFF&", -1.0, 0},
      {"&H%", 0.0, kTypeMismatch},
      {"&H1 %", 1.0, 0},  // no blanks are passed over in this form
  });
}

// The hexadecimal and octal forms: 16-bit reading when the high half is zero,
// 32-bit reading otherwise.
TEST(ReadNumber, HexAndOctal) {
  CheckTable({
      {"&HFFFF", -1.0, 0},
      {"&hffff", -1.0, 0},
      {"&H8000", -32768.0, 0},
      {"&H7FFF", 32767.0, 0},
      {"&H10000", 65536.0, 0},
      {"&HFFFFFFFF", -1.0, 0},
      {"&H80000000", -2147483648.0, 0},
      {"&H7FFFFFFF", 2147483647.0, 0},
      {"&H-1", -1.0, 0},
      {"&H-FFFF", -65535.0, 0},
      {"&H-8000", -32768.0, 0},
      {"&H+1F", 31.0, 0},
      {"&H1G", 1.0, 0},
      {"&H", 0.0, 0},
      {"&H 1", 0.0, 0},
      {"&O177777", -1.0, 0},
      {"&o10", 8.0, 0},
      {"&O8", 0.0, 0},
      {"&O78", 7.0, 0},
      {"&777", 511.0, 0},
      {"&9", 0.0, 0},
      // A sign may follow &H and &O only; after a lone "&" it is no digit.
      {"&-7", 0.0, 0},
      {"&+7", 0.0, 0},
      {"&O-7", -7.0, 0},
      {"&", 0.0, 0},
      {"  &HA", 10.0, 0},
      {"&H1.5", 1.0, 0},
      // Beyond 32 bits the high digits are pushed out.
      {"&H123456789", 591751049.0, 0},  // 0x23456789
      {"&H1FFFFFFFFFFFFFFFF", -1.0, 0},
      {"&HFFFFFFFFFFFF0001", -65535.0, 0},  // 0xFFFF0001
      {"&H1234500000001", 1.0, 0},
  });
}

// Only the first 18 significant digits make the value; later digits before
// the point still count for its magnitude.
TEST(ReadNumber, EighteenDigits) {
  CheckTable({
      // With all 19 digits this would round up to 9007199254740994; with
      // 18 it is a tie that rounds to even.
      {"9007199254740993.001", 9007199254740992.0, 0},
      {"0000009007199254740993.001", 9007199254740992.0, 0},
      {"9007199254740993.000", 9007199254740992.0, 0},
      {"9007199254740993.1", 9007199254740994.0, 0},
      // All 25 digits would give 1.0203793570179349e24.
      {"1020379357017934789921157", 1.0203793570179347e24, 0},
      // All digits would give 0.000297630638636418.
      {"0.0002976306386364179816068958", 0.00029763063863641795, 0},
      {"123456789012345678999999999999E-12", 123456789012345678.0, 0},
  });
}

// The exponent and the double range.
TEST(ReadNumber, ExponentLimits) {
  CheckTable({
      {"1E308", 1e308, 0},
      {"1.7976931348623157E308", 1.7976931348623157e308, 0},
      {"1.8E308", 0.0, kOverflow},
      {"1E309", 0.0, kOverflow},
      {"-1E309", 0.0, kOverflow},
      {"1E400", 0.0, kOverflow},
      {"1E-400", 0.0, 0},
      {"1E-323", 1e-323, 0},
      {"4.9E-324", 4.9e-324, 0},
      {"1E32767", 0.0, kOverflow},
      {"1E-32767", 0.0, 0},
      // The exponent stays at 32767 rather than wrapping around to 0 or -1.
      {"1E65536", 0.0, kOverflow},
      {"1E-65537", 0.0, 0},
      {"1E99999999999999999999999", 0.0, kOverflow},
      {"-1E-99999999999999999999999", 0.0, 0},
      // Digits and the exponent meet: the value stays in range.
      {"0.0001E312", 1e308, 0},
      {"1000000000000000000000E-330", 1e-309, 0},
  });
}

// At most 255 characters from the start of the number are looked at.
TEST(ReadNumber, CharacterLimit) {
  const std::string ones_and_zeros = "1" + std::string(254, '0');
  CheckTable({
      {ones_and_zeros, 1e254, 0},
      {ones_and_zeros + "0", 1e254, 0},
      {ones_and_zeros + "%", 1e254, 0},  // the mark lies beyond the limit
      {"1" + std::string(253, '0') + "%", 0.0, kTypeMismatch},
      {std::string(300, ' ') + "7", 7.0, 0},
      {"1" + std::string(253, ' ') + "2", 12.0, 0},
      {"1" + std::string(254, ' ') + "2", 1.0, 0},
  });
}

// Values read directly and values read through the C library's conversion
// are the same doubles, bit for bit, on each side of the bounds between them
// (15 and 16 digits, powers of ten 22 and 23), with and without a point.
TEST(ReadNumber, AgreesWithTheLibraryConversion) {
  std::mt19937 draw(2002);
  for (int digits = 1; digits <= 18; ++digits) {
    for (int power = -26; power <= 26; ++power) {
      for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int k = 0; k < digits; ++k) {
          text.push_back(static_cast<char>('0' + (k == 0 ? 1 + draw() % 9 : draw() % 10)));
        }
        if (round % 2 == 1) text.insert(text.size() - static_cast<std::size_t>(digits) / 2, ".");
        text += "E" + std::to_string(power);
        SCOPED_TRACE("text: " + text);
        const double expected = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(ReadNumber(text), expected);
        EXPECT_EQ(ReadNumber("-" + text), -expected);
      }
    }
  }
}

}  // namespace

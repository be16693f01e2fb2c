#pragma once
#include <cstdint>
#include <string>

/// The form in which the console shows an integer: a blank or "-" in the sign
/// position, the decimal digits of the absolute value, one trailing blank.
std::string NumberText(std::int16_t value);

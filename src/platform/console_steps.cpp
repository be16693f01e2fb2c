/*
 * Cuts a byte string into console operations in one pass: ConsoleSteps separates text, bells and
 * escape sequences, SequenceStep chooses the operation from the final byte, and ColourStep folds
 * the colour numbers into one attribute. No state is kept between calls, so a sequence split over
 * two calls is lost and its rest comes out as text. The raw views point into the caller's bytes,
 * which must outlive the steps.
 */
#include "platform/console_steps.h"

#include <cstddef>

#include "common/colour_order.h"

namespace {

constexpr char kEscape = '\x1b';

/// The numbers of a control sequence's parameters; an empty one is 0.
std::vector<int> Parameters(std::string_view text) {
  // Starting with one 0 keeps the list from being empty, so back() and numbers[0] are valid: ""
  // gives {0} and "5;" gives {5, 0}.
  std::vector<int> numbers(1, 0);
  for (char ch : text) {
    if (ch == ';') {
      numbers.push_back(0);
    } else if (ch >= '0' && ch <= '9' && numbers.back() < 100000) {
      // The bound on the value before this digit keeps the result at 999999 or less, so the int
      // cannot overflow; further digits are dropped.
      numbers.back() = numbers.back() * 10 + (ch - '0');
    }
  }
  return numbers;
}

/// The step of an SGR sequence: a reset alone is the console's own colours;
/// anything else sets the colours it names on top of light grey on black.
ConsoleStep ColourStep(std::string_view parameters) {
  ConsoleStep step;
  const std::vector<int> numbers = Parameters(parameters);
  if (numbers.size() == 1 && numbers[0] == 0) {
    step.kind = ConsoleStep::Kind::ConsoleAttribute;
    return step;
  }
  int foreground = 7;
  int background = 0;
  // Later numbers override earlier ones, and those without a branch, such as 5 for blinking,
  // change nothing.
  for (int n : numbers) {
    if (n == 0) {
      foreground = 7;
      background = 0;
    } else if (n >= 30 && n <= 37) {
      foreground = PcColourOf(static_cast<unsigned>(n - 30));
    } else if (n >= 90 && n <= 97) {
      foreground = 8 + PcColourOf(static_cast<unsigned>(n - 90));
    } else if (n >= 40 && n <= 47) {
      background = PcColourOf(static_cast<unsigned>(n - 40));
    }
  }
  step.kind = ConsoleStep::Kind::Attribute;
  step.attribute = (background << 4) | foreground;
  return step;
}

/// The step of a control sequence ESC [ parameters final, or none.
bool SequenceStep(std::string_view parameters, char final, ConsoleStep& step) {
  const bool is_private = !parameters.empty() && parameters[0] == '?';
  if (is_private) {
    if (parameters != "?25") return false;
    if (final == 'l') step.kind = ConsoleStep::Kind::HideCursor;
    else if (final == 'h') step.kind = ConsoleStep::Kind::ShowCursor;
    else return false;
    return true;
  }
  if (final == 'H' || final == 'f') {
    const std::vector<int> numbers = Parameters(parameters);
    step.kind = ConsoleStep::Kind::CursorTo;
    // A missing or zero number counts as 1: ";5" gives row 1, column 5.
    step.row = numbers[0] < 1 ? 1 : numbers[0];
    step.column = numbers.size() < 2 || numbers[1] < 1 ? 1 : numbers[1];
    return true;
  }
  if (final == 'J') {
    if (parameters != "2") return false;
    step.kind = ConsoleStep::Kind::Clear;
    return true;
  }
  if (final == 'm') {
    step = ColourStep(parameters);
    return true;
  }
  return false;
}

}  // namespace

std::vector<ConsoleStep> ConsoleSteps(std::string_view bytes) {
  std::vector<ConsoleStep> steps;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (bytes[i] == kEscape) {
      // ESC [ parameters (digits, ";", "?") and one final byte.
      std::size_t end = i + 1;
      if (end < bytes.size() && bytes[end] == '[') {
        ++end;
        while (end < bytes.size() && (bytes[end] == ';' || bytes[end] == '?' ||
                                      (bytes[end] >= '0' && bytes[end] <= '9'))) {
          ++end;
        }
      }
      // A lone ESC at the very end stops at the first test, so bytes[i + 1] is not read past the
      // end. After ESC c only the ESC is skipped, and the c becomes text.
      if (end >= bytes.size() || bytes[i + 1] != '[') {
        i = end;  // a cut or foreign escape is passed over
        continue;
      }
      ConsoleStep step;
      // For ESC [ 2 J at i = 0, end is 3, so "2" and 'J' are passed.
      const bool known = SequenceStep(bytes.substr(i + 2, end - i - 2), bytes[end], step);
      i = end + 1;
      if (known) {
        step.raw = bytes.substr(start, i - start);
        steps.push_back(step);
      }
      continue;
    }
    if (bytes[i] == '\a') {
      ConsoleStep step;
      step.kind = ConsoleStep::Kind::Bell;
      step.raw = bytes.substr(i, 1);
      steps.push_back(step);
      ++i;
      continue;
    }
    while (i < bytes.size() && bytes[i] != kEscape && bytes[i] != '\a') ++i;
    ConsoleStep step;
    step.kind = ConsoleStep::Kind::Text;
    step.text = std::string(bytes.substr(start, i - start));
    step.raw = bytes.substr(start, i - start);
    steps.push_back(step);
  }
  return steps;
}

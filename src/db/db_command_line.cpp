#include "db/db_command_line.h"

#include <optional>
#include <string>
#include <utility>

#include "db/db_commands.h"

std::string QuotedArgument(std::string_view text) {
  // Built piece by piece: GCC 12 takes a quote prepended to a temporary for an
  // overlapping copy and, with warnings as errors, refuses it.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

std::string_view NameOf(DbCommand command) {
  const DbCommandEntry* entry = EntryOf(command);
  return entry ? entry->name : "";
}

namespace {

std::optional<std::string> TakeHelp(DbInvocation& invocation, std::string_view) {
  // Only a mark: the walk through the arguments goes on, so a wrong option after --help still sets
  // usage_error beside it.
  invocation.help = true;
  return std::nullopt;
}

std::optional<std::string> TakeVersion(DbInvocation& invocation, std::string_view) {
  invocation.version = true;
  return std::nullopt;
}

/// The options of every command.
constexpr DbOption kEveryCommandsOptions[] = {
    {"--help", OptionValue::None, "", TakeHelp},
    {"-h", OptionValue::None, "", TakeHelp},
    {"--version", OptionValue::None, "", TakeVersion},
};

/// Reads `argument` as `option` (with its value, after "=" or as the next
/// argument, moving `next` past it) into the invocation: nothing when it is
/// not that option, false with the usage error set for a value refused.
std::optional<bool> TakeAs(const DbOption& option, const std::vector<std::string_view>& arguments,
                           std::size_t& next, DbInvocation& invocation) {
  const std::string_view argument = arguments[next];
  const bool takes_value = option.value != OptionValue::None;
  std::string_view value;
  if (argument == option.name) {
    if (takes_value) {
      if (next + 1 == arguments.size()) {
        invocation.usage_error = std::string(option.value_missing);
        return false;
      }
      value = arguments[++next];
    }
  } else if (takes_value && argument.starts_with(option.name) &&
             argument.substr(option.name.size()).starts_with('=')) {
    value = argument.substr(option.name.size() + 1);
  } else {
    return std::nullopt;
  }
  // A moment may come as two words, as a date and a time are typed: the
  // next word is the time only where the value is a date alone and the
  // word has a time's form.
  std::string moment;
  if (option.value == OptionValue::Moment && IsDateWord(value) && next + 1 < arguments.size() &&
      IsTimeWord(arguments[next + 1])) {
    moment = std::string(value) + ' ' + std::string(arguments[++next]);
    value = moment;
  }
  if (std::optional<std::string> refused = option.take(invocation, value)) {
    invocation.usage_error = std::move(*refused);
    return false;
  }
  return true;
}

/// Reads the option at `next` into the invocation; false, with the usage
/// error set, for an option the command has not or a value refused.
bool TakeOption(const DbCommandEntry& entry, const std::vector<std::string_view>& arguments,
                std::size_t& next, DbInvocation& invocation) {
  for (const DbOption& option : kEveryCommandsOptions) {
    if (const std::optional<bool> taken = TakeAs(option, arguments, next, invocation))
      return *taken;
  }
  for (const DbOption& option : entry.options) {
    if (const std::optional<bool> taken = TakeAs(option, arguments, next, invocation))
      return *taken;
  }
  invocation.usage_error =
      "unknown option " + QuotedArgument(arguments[next]) + " for " + std::string(entry.name);
  return false;
}

}  // namespace

DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments) {
  DbInvocation invocation;
  if (arguments.empty()) {
    invocation.usage_error = "no command given";
    return invocation;
  }
  const std::string_view head = arguments[0];
  if (head == "--help" || head == "-h") {
    invocation.help = true;
    return invocation;
  }
  if (head == "--version") {
    invocation.version = true;
    return invocation;
  }
  const DbCommandEntry* entry = FindDbCommand(head);
  if (!entry) {
    invocation.usage_error = "unknown command " + QuotedArgument(head);
    return invocation;
  }
  invocation.command = entry->command;

  bool options = true;
  for (std::size_t next = 1; next < arguments.size(); ++next) {
    const std::string_view argument = arguments[next];
    if (!options || argument == "-" || !argument.starts_with('-')) {
      invocation.files.emplace_back(argument);
    } else if (argument == "--") {
      options = false;
    } else if (!TakeOption(*entry, arguments, next, invocation)) {
      return invocation;
    }
  }
  if (invocation.help || invocation.version) return invocation;

  if (entry->check) {
    if (std::optional<std::string> refused = entry->check(invocation)) {
      invocation.usage_error = std::move(*refused);
      return invocation;
    }
  }
  const std::size_t given = invocation.files.size();
  if (given < entry->least_files || given > entry->most_files) {
    invocation.usage_error =
        std::string(entry->name) +
        (given < entry->least_files ? ": a file is missing" : ": too many files");
  }
  return invocation;
}

std::string UsageLine(DbCommand command) {
  if (const DbCommandEntry* entry = EntryOf(command)) return std::string(entry->usage);
  std::string usage = "usage: oskiver-db ";
  for (const DbCommandEntry& each : DbCommands()) {
    if (&each != DbCommands().data()) usage += '|';
    usage += each.name;
  }
  return usage + " ... (oskiver-db --help tells more)\n";
}

namespace {

/// Where the program's help starts what a command does: a form that leaves
/// no blank before it goes on a line of its own.
constexpr std::size_t kSummaryColumn = 41;

/// A command's lines in the program's help: its form, then what it does at
/// kSummaryColumn.
std::string CommandLines(const DbCommandEntry& entry) {
  std::string lines = "  " + std::string(entry.synopsis);
  if (lines.size() < kSummaryColumn) {
    lines.append(kSummaryColumn - lines.size(), ' ');
  } else {
    lines += '\n' + std::string(kSummaryColumn, ' ');
  }
  for (const char c : entry.summary) {
    lines += c;
    if (c == '\n') lines.append(kSummaryColumn, ' ');
  }
  return lines + '\n';
}

}  // namespace

std::string HelpText(DbCommand command) {
  if (const DbCommandEntry* entry = EntryOf(command)) {
    return std::string(entry->usage) + std::string(entry->help);
  }
  std::string help =
      "usage: oskiver-db COMMAND [OPTION]... [FILE]...\n"
      "\n"
      "The sysop's side of oskiver, the message poster for TradeWars 2002.\n"
      "\n"
      "Commands:\n";
  for (const DbCommandEntry& entry : DbCommands()) help += CommandLines(entry);
  return help +
         "\n"
         "oskiver-db COMMAND --help tells more about each.  Exit codes: 0 done,\n"
         "1 failed (a file that cannot be read or written, a refused line; for check,\n"
         "a run would not post), 2 the command line is wrong (nothing was done).\n";
}

namespace {

/// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> DigitsAt(std::string_view text, std::size_t& at, std::size_t digits) {
  // `at` must not be past the end of the text, or the unsigned difference would wrap to a huge
  // number and the test would pass. The callers move it past a character only after that character
  // is known to exist.
  if (text.size() - at < digits) return std::nullopt;
  int value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const char c = text[at + k];
    if (c < '0' || c > '9') return std::nullopt;
    // For "45" the value goes from 0 to 4 to 45. The callers ask for 4 digits at most, so an int
    // cannot overflow.
    value = value * 10 + (c - '0');
  }
  // Moved only on success; after a refusal `at` still stands at the first digit.
  at += digits;
  return value;
}

// Of the years ReadClockSetting takes, 2000 is the only one that ends in 00, and the rule of 400
// makes it a leap year.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month has to be 1 to 12, as it is the index into the table. ReadClockSetting tests the month
// first in the same condition, so a month of 13 never gets here.
int DaysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February of 2024 gives 29; February of 2023 falls through to the table's 28.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

namespace {

/// The month's name, for the words of a day it has not.
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

/// Reads `text` as ReadClockSetting does; where it is no moment, `why` says
/// what is wrong with it: no such date or time of day, or not the form.
std::optional<ClockSetting> ParseClockSetting(std::string_view text, std::string& why) {
  ClockSetting setting;
  std::size_t at = 0;
  why = "not the form";
  if (text.size() > 10 && text[4] == '-') {
    const std::optional<int> year = DigitsAt(text, at, 4);
    if (!year || text[at++] != '-') return std::nullopt;
    const std::optional<int> month = DigitsAt(text, at, 2);
    if (!month || text[at++] != '-') return std::nullopt;
    const std::optional<int> day = DigitsAt(text, at, 2);
    if (!day || at == text.size() || (text[at] != 'T' && text[at] != ' ')) return std::nullopt;
    ++at;
    // The years a PC's clock keeps.
    if (*year < 1980 || *year > 2099) {
      why = "a PC's clock keeps the years 1980 to 2099";
      return std::nullopt;
    }
    if (*month < 1 || *month > 12) {
      why = "no such date: the months are 01 to 12";
      return std::nullopt;
    }
    if (*day < 1 || *day > DaysIn(*year, *month)) {
      why = "no such date: " + std::string(kMonthNames[*month - 1]) + " " +
            std::to_string(*year) + " has " + std::to_string(DaysIn(*year, *month)) + " days";
      return std::nullopt;
    }
    setting.date = Date{*year, *month, *day};
  }
  const std::optional<int> hour = DigitsAt(text, at, 2);
  if (!hour || at == text.size() || text[at++] != ':') return std::nullopt;
  const std::optional<int> minute = DigitsAt(text, at, 2);
  if (!minute) return std::nullopt;
  setting.time.hour = *hour;
  setting.time.minute = *minute;
  std::optional<int> second;
  if (at < text.size()) {
    if (text[at++] != ':') return std::nullopt;
    second = DigitsAt(text, at, 2);
    if (!second) return std::nullopt;
    setting.time.second = *second;
    if (at < text.size()) {
      if (text[at++] != '.') return std::nullopt;
      const std::optional<int> hundredths = DigitsAt(text, at, 2);
      if (!hundredths) return std::nullopt;
      setting.time.hundredths = *hundredths;
    }
  }
  if (at != text.size()) return std::nullopt;
  // The form holds; the hour, minute and second must be ones a clock shows.
  if (*hour > 23 || *minute > 59 || (second && *second > 59)) {
    why = *hour > 23 ? "no such time of day: the hours are 00 to 23"
                     : (*minute > 59 ? "no such time of day: the minutes are 00 to 59"
                                     : "no such time of day: the seconds are 00 to 59");
    return std::nullopt;
  }
  why.clear();
  return setting;
}

}  // namespace

std::optional<ClockSetting> ReadClockSetting(std::string_view text) {
  std::string why;
  return ParseClockSetting(text, why);
}

std::string ClockSettingRefusal(std::string_view text) {
  std::string why;
  if (ParseClockSetting(text, why)) return {};
  if (why == "not the form") {
    return "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), not " +
           QuotedArgument(text);
  }
  return "--at " + QuotedArgument(text) + ": " + why;
}

bool IsDateWord(std::string_view text) {
  std::size_t at = 0;
  return text.size() == 10 && DigitsAt(text, at, 4) && text[at++] == '-' &&
         DigitsAt(text, at, 2) && text[at++] == '-' && DigitsAt(text, at, 2);
}

bool IsTimeWord(std::string_view text) {
  std::size_t at = 0;
  if (!DigitsAt(text, at, 2) || at == text.size() || text[at++] != ':' || !DigitsAt(text, at, 2)) {
    return false;
  }
  if (at == text.size()) return true;
  if (text[at++] != ':' || !DigitsAt(text, at, 2)) return false;
  if (at == text.size()) return true;
  return text[at++] == '.' && DigitsAt(text, at, 2) && at == text.size();
}

#include "files/post_record.h"

#include <algorithm>
#include <charconv>

namespace {

using namespace post_field;

void PutInt16(PostRecord& record, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  record[offset] = static_cast<std::uint8_t>(bits & 0xFF);
  record[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

/// A length byte that gives the field's width, then the text cut to that
/// width and filled with blanks.
void PutCountedText(PostRecord& record, std::size_t offset, std::size_t width,
                    const std::string& text) {
  record[offset] = static_cast<std::uint8_t>(width);
  const auto field = record.begin() + static_cast<std::ptrdiff_t>(offset + 1);
  std::fill_n(field, width, static_cast<std::uint8_t>(' '));
  std::copy_n(text.begin(), std::min(text.size(), width), field);
}

/// `value`, not negative, in decimal with at least `width` digits, zeros in
/// front: the fields of a time or a date.  No formatted printing of the C
/// library, whose code a run would otherwise page in for these alone.
void AppendPadded(std::string& text, int value, std::size_t width) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  if (count < width) text.append(width - count, '0');
  text.append(digits, count);
}

}  // namespace

std::string TimeText(const TimeOfDay& time) {
  // 50 hundredths or more make a whole second; the hour runs on past 23.
  const int seconds = (time.hour * 60 + time.minute) * 60 + time.second +
                      (time.hundredths >= 50 ? 1 : 0);
  std::string text;
  AppendPadded(text, seconds / 3600, 2);
  text += ':';
  AppendPadded(text, seconds / 60 % 60, 2);
  text += ':';
  AppendPadded(text, seconds % 60, 2);
  return text;
}

std::string DateText(const Date& date) {
  std::string text;
  AppendPadded(text, date.month, 2);
  text += '-';
  AppendPadded(text, date.day, 2);
  text += '-';
  AppendPadded(text, date.year, 4);
  return text;
}

std::string DateStamp(const std::string& date_text) {
  // Month and day from the date; the year is always written as 05.
  return date_text.substr(0, 6) + "05";
}

PostRecord MakePostRecord(const MessageText& text, std::int16_t recipient,
                          std::int16_t sender, const std::string& time_text,
                          const std::string& date_stamp) {
  PostRecord record{};
  record[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.begin() + kTextOffset);
  PutInt16(record, kRecipientOffset, recipient);
  PutInt16(record, kSenderOffset, sender);
  PutCountedText(record, kTimeOffset, kTimeWidth, time_text);
  PutCountedText(record, kDateOffset, kDateWidth, date_stamp);
  return record;
}

std::int64_t RecordCountOf(std::int64_t length) { return length / kPostRecordLength; }

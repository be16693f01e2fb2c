#include "files/post_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(const PostRecord& record, std::size_t offset, std::size_t count) {
  return std::string(record.begin() + static_cast<std::ptrdiff_t>(offset),
                     record.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TEST(MakePostRecord, LaysTheFieldsBackToBack) {
  MessageText text{};
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7 + 3);

  const PostRecord record = MakePostRecord(text, -2, -32768, "09:05:31", "03-07-05");

  EXPECT_EQ(record[0], 160);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), record.begin() + 1));
  EXPECT_EQ(Bytes(record, 161, 4), std::string("\xFE\xFF\x00\x80", 4));
  EXPECT_EQ(record[165], 11);
  EXPECT_EQ(Bytes(record, 166, 11), "09:05:31   ");
  EXPECT_EQ(record[177], 8);
  EXPECT_EQ(Bytes(record, 178, 8), "03-07-05");

  const PostRecord positive = MakePostRecord(text, 5, 300, "09:05:31", "03-07-05");
  EXPECT_EQ(Bytes(positive, 161, 4), std::string("\x05\x00\x2C\x01", 4));
}

TEST(MakePostRecord, CutsAndFillsTheTextFieldsToTheirWidths) {
  const PostRecord record = MakePostRecord(MessageText{}, 2, 0, "123456789012345", "03-");
  EXPECT_EQ(record[0], 160);
  EXPECT_EQ(Bytes(record, 1, 160), std::string(160, '\0'));
  EXPECT_EQ(Bytes(record, 166, 11), "12345678901");
  EXPECT_EQ(record[177], 8);
  EXPECT_EQ(Bytes(record, 178, 8), "03-     ");
}

TEST(TimeText, RoundsTheSecondsByTheHundredths) {
  const struct {
    TimeOfDay time;
    const char* text;
  } kCases[] = {
      {{9, 5, 30, 49}, "09:05:30"}, {{9, 5, 30, 50}, "09:05:31"},
      {{9, 59, 59, 50}, "10:00:00"}, {{23, 59, 59, 50}, "24:00:00"},
      {{23, 59, 59, 99}, "24:00:00"}, {{0, 0, 0, 0}, "00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeText(c.time), c.text);
  }
}

TEST(DateStamp, KeepsMonthAndDayAndWritesTheYearAs05) {
  EXPECT_EQ(DateText({2005, 3, 7}), "03-07-2005");
  EXPECT_EQ(DateText({2024, 12, 31}), "12-31-2024");
  EXPECT_EQ(DateText({999, 1, 2}), "01-02-0999");  // every field zero-filled to its width
  for (int year : {1980, 2005, 2024, 2099}) {
    SCOPED_TRACE(year);
    EXPECT_EQ(DateStamp(DateText({year, 3, 7})), "03-07-05");
  }
}

TEST(RecordCountOf, CountsWholeRecords) {
  EXPECT_EQ(RecordCountOf(0), 0);
  EXPECT_EQ(RecordCountOf(185), 0);
  EXPECT_EQ(RecordCountOf(372), 2);
  EXPECT_EQ(RecordCountOf(400), 2);
}

}  // namespace

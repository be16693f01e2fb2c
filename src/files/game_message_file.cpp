#include "files/game_message_file.h"

#include <vector>

#include "common/run_error.h"

std::int64_t OpenGameMessageFile(DataFile& slot) {
  Open(slot, "twsmf.dat", kPostRecordLength, Sharing::Exclusive, Missing::Create);
  return RecordCountOf(Length(slot));
}

void AppendPost(DataFile& slot, std::int64_t record_count, const PostRecord& record) {
  AppendPosts(slot, record_count, std::span<const PostRecord>(&record, 1));
}

void AppendPosts(DataFile& slot, std::int64_t record_count, std::span<const PostRecord> records) {
  // The record number is a 16-bit integer: from 32767 records on it wraps to
  // zero or below, and from 65536 on it would land on an existing record.
  // The last of the records needs a number too.
  const auto adding = static_cast<std::int64_t>(records.size());
  if (adding == 0) return;
  if (record_count + adding > kRecordCountLimit) Raise(Failure::BadRecordNumber);
  // All the records in one buffer and one write: a short write is taken
  // back whole, so a failure leaves none of them, and a process killed in
  // the write leaves whole records and at most a part of one after them,
  // which is no record: the count of whole records leaves it out and the
  // next post is written over it.
  std::vector<std::uint8_t> buffer;
  buffer.reserve(records.size() * kPostRecordLength);
  for (const PostRecord& record : records) buffer.insert(buffer.end(), record.begin(), record.end());
  Write(slot, static_cast<std::int32_t>(record_count + 1), buffer.data(), buffer.size());
}

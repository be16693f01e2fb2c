#include "files/game_message_file.h"

#include <algorithm>
#include <vector>

#include "common/run_error.h"

std::int64_t OpenGameMessageFile(DataFile& slot) {
  Open(slot, "twsmf.dat", kPostRecordLength, Sharing::Exclusive, Missing::Create);
  return Length(slot);
}

std::optional<std::int32_t> AppendPost(DataFile& slot, std::int64_t length,
                                       const PostRecord& record) {
  return AppendPosts(slot, length, std::span<const PostRecord>(&record, 1));
}

std::optional<std::int32_t> AppendPosts(DataFile& slot, std::int64_t length,
                                        std::span<const PostRecord> records) {
  // The record number is a 16-bit integer: from 32767 records on it wraps to
  // zero or below, and from 65536 on it would land on an existing record.
  // The last of the records needs a number too.
  const std::int64_t record_count = RecordCountOf(length);
  const auto adding = std::max<std::int64_t>(static_cast<std::int64_t>(records.size()), 1);
  if (record_count + adding > kRecordCountLimit) Raise(Failure::BadRecordNumber);
  // All the records in one buffer and one write: a short write is taken
  // back to where it began, so a failure leaves none of them, and a process
  // killed in the write leaves whole records and at most a part of one
  // after them, which is no record: the count of whole records leaves it out
  // and the next post is written over it.
  std::vector<std::uint8_t> buffer;
  buffer.reserve(records.size() * kPostRecordLength);
  for (const PostRecord& record : records) buffer.insert(buffer.end(), record.begin(), record.end());
  // The records go behind the last byte where that is a record's end.
  // Another machine's client may have cached the length, so the place is
  // not taken from it but from the file after the write.  A file the run
  // could open for reading only is written as it was opened, and refuses
  // the write as it refused the access.
  if (length % kPostRecordLength == 0 && slot.access != Access::ReadOnly) {
    return Append(slot, length, buffer.data(), buffer.size());
  }
  const auto position = static_cast<std::int32_t>(record_count + 1);
  Write(slot, position, buffer.data(), buffer.size());
  return position;
}

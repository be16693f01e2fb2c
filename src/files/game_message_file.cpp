#include "files/game_message_file.h"

#include "common/run_error.h"

std::int64_t OpenGameMessageFile(DataFile& slot) {
  Open(slot, "twsmf.dat", kPostRecordLength, Sharing::Exclusive, Missing::Create);
  return Length(slot);
}

std::optional<std::int32_t> AppendPost(DataFile& slot, std::int64_t length,
                                       const PostRecord& record) {
  // The record number is a 16-bit integer: from 32767 records on it wraps to
  // zero or below, and from 65536 on it would land on an existing record.
  const std::int64_t record_count = RecordCountOf(length);
  if (record_count >= kRecordCountLimit) Raise(Failure::BadRecordNumber);
  // A record goes behind the last byte where that is a record's end.
  // Another machine's client may have cached the length, so the place is
  // not taken from it but from the file after the write.  A file the run
  // could open for reading only is written as it was opened, and refuses
  // the write as it refused the access.
  if (length % kPostRecordLength == 0 && slot.access != Access::ReadOnly) {
    return Append(slot, length, record.data(), record.size());
  }
  const auto position = static_cast<std::int32_t>(record_count + 1);
  Write(slot, position, record.data(), record.size());
  return position;
}

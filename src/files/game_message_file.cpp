#include "files/game_message_file.h"

#include "common/run_error.h"

std::int64_t OpenGameMessageFile(DataFile& slot) {
  Open(slot, "twsmf.dat", kPostRecordLength, Sharing::Exclusive, Missing::Create);
  return RecordCountOf(Length(slot));
}

void AppendPost(DataFile& slot, std::int64_t record_count, const PostRecord& record) {
  // The record number is a 16-bit integer: from 32767 records on it wraps to
  // zero or below, and from 65536 on it would land on an existing record.
  if (record_count >= kRecordCountLimit) Raise(Failure::BadRecordNumber);
  Write(slot, static_cast<std::int32_t>(record_count + 1), record.data(), record.size());
}

#include "files/message_database.h"

#include "common/run_error.h"

std::int16_t MessageCountOf(std::int64_t length) {
  const std::int64_t records = length / kMessageLength;
  // The picks work on the count plus one in 16 bits: from 32767 records on
  // that no longer fits, so such a database is refused.
  if (records >= kRecordCountLimit) Raise(Failure::BadRecordNumber);
  return static_cast<std::int16_t>(records);
}

std::int16_t CountMessages(DataFile& slot, std::string_view name) {
  Open(slot, name, kMessageLength, Sharing::Shared, Missing::Fail);
  // Without one whole message there is nothing to post: the pick would fall
  // on a record past the end, read as zeros.
  const std::int16_t count = MessageCountOf(Length(slot));
  if (count == 0) Raise(Failure::DiskReadError);
  return count;
}

MessageText ReadMessage(DataFile& slot, std::int16_t k) {
  MessageText text{};
  Read(slot, k, text.data(), text.size());
  // The message was whole when the database was counted: read short, the
  // file was cut meanwhile (by a writer that ignores the lock), and holds
  // no whole message k any more.  That is the failure of a database without
  // a whole message, never a post of the zeros that stand for the rest.
  if (AtEnd(slot)) Raise(Failure::DiskReadError);
  return text;
}

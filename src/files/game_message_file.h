#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "files/data_file.h"
#include "files/post_record.h"

/// Opens the game's message file twsmf.dat in the slot, held alone against
/// other runs until it is closed, and gives its length in bytes, read under
/// the lock (RecordCountOf gives its whole records).  A missing twsmf.dat is
/// created empty.
std::int64_t OpenGameMessageFile(DataFile& slot);

/// Writes the record as the record after the last whole one: behind the
/// file's end where the file ends at a record boundary (as an append, which
/// lands behind another machine's record that this machine has not seen
/// yet), over the old part where it ends inside a record.  Gives the record
/// number it went to, or nothing where the file does not tell it for
/// certain.  `length` is the file's length as the open gave it.  A file of
/// 32767 whole records or more has no record number left and is refused
/// with BadRecordNumber, unchanged.
std::optional<std::int32_t> AppendPost(DataFile& slot, std::int64_t length,
                                       const PostRecord& record);

/// Writes the records one after the other as AppendPost writes one, in one
/// write (one append where the file ends at a record boundary): a short one
/// is taken back to where it began, leaving none of them.  Gives the number
/// of the first, or nothing where the file does not tell it for certain.  A
/// file with no record number left for the last of them is refused with
/// BadRecordNumber, unchanged.
std::optional<std::int32_t> AppendPosts(DataFile& slot, std::int64_t length,
                                        std::span<const PostRecord> records);

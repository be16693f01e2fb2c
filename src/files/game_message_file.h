#pragma once
#include <cstdint>
#include <span>

#include "files/data_file.h"
#include "files/post_record.h"

/// Opens the game's message file twsmf.dat in the slot, held alone against
/// other runs until it is closed, and gives its number of whole records.  A
/// missing twsmf.dat is created empty.
std::int64_t OpenGameMessageFile(DataFile& slot);

/// Writes the record as the record after the last whole one.  A file of 32767
/// whole records or more has no such record number and is refused with
/// BadRecordNumber, unchanged.
void AppendPost(DataFile& slot, std::int64_t record_count, const PostRecord& record);

/// Writes the records one after the other from the record after the last
/// whole one, in one write: a short one is taken back as AppendPost's is,
/// leaving none of them.  A file with no record number left for the last of
/// them is refused with BadRecordNumber, unchanged.
void AppendPosts(DataFile& slot, std::int64_t record_count, std::span<const PostRecord> records);

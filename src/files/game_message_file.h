#pragma once
#include <cstdint>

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

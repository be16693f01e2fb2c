#include "db/record_listing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/database_listing.h"
#include "db/db_files.h"
#include "db/json_writer.h"
#include "db/message_source.h"
#include "db/player_listing.h"
#include "db/post_listing.h"
#include "files/post_record.h"

namespace {

/// Shows the records of `file` from index `first` on, `width` bytes each,
/// kRecordsAtATime at a time, each piece written before the next is read;
/// `shown` makes the text of a piece from the number of its first record.
template <class Listing>
int ShowRecords(RecordInput& file, std::size_t width, std::int64_t first, Listing shown) {
  const auto record = static_cast<std::int64_t>(width);
  const std::int64_t count = file.size / record;
  std::string records;
  for (std::int64_t k = first; k < count;) {
    const std::int64_t take = std::min<std::int64_t>(count - k, kRecordsAtATime);
    records.resize(static_cast<std::size_t>(take) * width);
    if (std::string error = ReadRecords(file, k * record, records.data(), records.size());
        !error.empty()) {
      return FailCommand(error);
    }
    if (ShowOutput(shown(k + 1, records)) != kCommandDone) return kCommandFailed;
    k += take;
  }
  return kCommandDone;
}

}  // namespace

int ListDatabase(const DbInvocation& invocation) {
  const std::string& path = invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return FailCommand(error);
  WarnWhereOthersRename(path);
  RecordInput file;
  if (std::string error = OpenRecordFile(path, file); !error.empty()) return FailCommand(error);
  int result = ShowRecords(file, kMessageWidth, 0, ListedMessages);
  if (result == kCommandDone)
    result = ShowOutput(DatabaseListingEnd(file.size, ShownName(file.name)));
  CloseRecordFile(file);
  return result;
}

int ShowPosts(const DbInvocation& invocation) {
  const std::string path = invocation.files.empty() ? "twsmf.dat" : invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return FailCommand(error);
  WarnWhereOthersRename(path);
  RecordInput file;
  if (std::string error =
          invocation.files.empty() ? OpenGameMessageFile(file) : OpenRecordFile(path, file);
      !error.empty()) {
    return FailCommand(error);
  }
  // The players' names beside their numbers, from the twdata.dat beside the
  // file; without one, the numbers alone.
  PlayerList players;
  bool no_player_file = false;
  std::string player_file;
  const std::string unnamed = ReadPlayersBeside(path, players, no_player_file, player_file);
  const PlayerList* names = unnamed.empty() ? &players : nullptr;
  const std::int64_t first = FirstShownPost(file.size, invocation.last);
  if (invocation.json) {
    // One document: the posts in an array, written piece by piece as the
    // text is, then what the listing's end tells.
    JsonWriter json;
    json.BeginObject();
    json.Member("format", 1);
    json.Member("file", ShownName(file.name));
    json.Key("posts");
    json.BeginArray();
    int result = ShowOutput(json.Take());
    if (result == kCommandDone) {
      result = ShowRecords(file, kPostRecordLength, first,
                           [names, &json](std::int64_t number, std::string_view records) {
                             JsonPosts(json, number, records, names);
                             return json.Take();
                           });
    }
    if (result == kCommandDone) {
      json.EndArray();
      JsonPostListingEnd(json, file.size, first);
      json.MemberOrNull("no_names", !unnamed.empty() && !no_player_file
                                  ? std::optional<std::string>(unnamed)
                                  : std::nullopt);
      json.EndObject();
      result = ShowOutput(json.Take() + "\n");
    }
    CloseRecordFile(file);
    return result;
  }
  int result = ShowRecords(file, kPostRecordLength, first,
                           [names](std::int64_t number, std::string_view records) {
                             return ShownPosts(number, records, names);
                           });
  if (result == kCommandDone) {
    std::string end = PostListingEnd(file.size, first, ShownName(file.name));
    if (!unnamed.empty() && !no_player_file) end += "no names shown: " + unnamed + "\n";
    result = ShowOutput(end);
  }
  CloseRecordFile(file);
  return result;
}

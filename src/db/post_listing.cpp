#include "db/post_listing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "db/cp437_conversion.h"
#include "db/player_listing.h"

namespace {

using namespace post_field;

constexpr std::size_t kRecord = kPostRecordLength;
constexpr std::int64_t kRecordBytes = kPostRecordLength;

/// A run posts to a file of fewer whole records than this only.
constexpr std::int64_t kFullMessageFile = kRecordCountLimit;

std::int16_t Int16At(std::string_view record, std::size_t offset) {
  const auto low = static_cast<std::uint8_t>(record[offset]);
  const auto high = static_cast<std::uint8_t>(record[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::uint8_t ByteAt(std::string_view record, std::size_t offset) {
  return static_cast<std::uint8_t>(record[offset]);
}

/// " (name)" for a player the list names; nothing without the list or for a
/// number it has no name for.
std::string NameBeside(const PlayerList* players, int number) {
  if (!players) return {};
  const std::optional<std::string> name = ShownPlayerName(*players, number);
  return name ? " (" + *name + ")" : std::string();
}

}  // namespace

StoredPost ReadStoredPost(std::string_view record) {
  StoredPost post;
  post.text_length = ByteAt(record, 0);
  post.text = record.substr(kTextOffset, kTextWidth);
  post.recipient = Int16At(record, kRecipientOffset);
  post.sender = Int16At(record, kSenderOffset);
  post.time_length = ByteAt(record, kTimeOffset);
  post.time = record.substr(kTimeOffset + 1, kTimeWidth);
  post.date_length = ByteAt(record, kDateOffset);
  post.date = record.substr(kDateOffset + 1, kDateWidth);
  return post;
}

std::string ShownPost(std::int64_t number, const StoredPost& post, const PlayerList* players) {
  char head[96];
  std::snprintf(head, sizeof head, "post %" PRId64 "  to %d", number, post.recipient);
  std::string shown = head;
  shown += NameBeside(players, post.recipient);
  std::snprintf(head, sizeof head, "  from %d", post.sender);
  shown += head;
  shown += NameBeside(players, post.sender);
  shown += "  on ";
  shown += ShownCp437(post.date);
  shown += " at ";
  shown += ShownCp437(post.time);
  if (post.text_length != kTextWidth || post.time_length != kTimeWidth ||
      post.date_length != kDateWidth) {
    std::snprintf(head, sizeof head, "  (length bytes %u, %u, %u instead of %zu, %zu, %zu)",
                  post.text_length, post.time_length, post.date_length, kTextWidth,
                  kTimeWidth, kDateWidth);
    shown += head;
  }
  shown += "\n  ";
  shown += ShownCp437(post.text);
  shown += '\n';
  return shown;
}

std::int64_t FirstShownPost(std::int64_t length, std::optional<std::size_t> last) {
  const std::int64_t count = length / kRecordBytes;
  if (!last) return 0;
  // A count beyond any file's records shows them all.
  const auto wanted = static_cast<std::uint64_t>(*last);
  return wanted >= static_cast<std::uint64_t>(count) ? 0
                                                     : count - static_cast<std::int64_t>(wanted);
}

std::string ShownPosts(std::int64_t first, std::string_view records, const PlayerList* players) {
  std::string shown;
  for (std::size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
    shown += ShownPost(first++, ReadStoredPost(records.substr(at, kRecord)), players);
  }
  return shown;
}

std::string PostListingEnd(std::int64_t length, std::int64_t first, std::string_view name) {
  const std::int64_t count = length / kRecordBytes;
  char line[128];  // room for the longest line written here
  std::snprintf(line, sizeof line, "%" PRId64 " post%s in ", count, count == 1 ? "" : "s");
  std::string listing = line;
  listing += name;
  if (first > 0) {
    std::snprintf(line, sizeof line, ", the last %" PRId64 " shown", count - first);
    listing += line;
  }
  listing += '\n';

  if (const std::int64_t tail = length % kRecordBytes; tail != 0) {
    std::snprintf(line, sizeof line,
                  "then %" PRId64 " byte%s, less than a post: the next post is written over them\n",
                  tail, tail == 1 ? "" : "s");
    listing += line;
  }
  if (count >= kFullMessageFile) {
    listing += "full: oskiver posts nothing more to a file of " +
               std::to_string(kRecordCountLimit) + " posts or more\n";
  }
  return listing;
}

void JsonPosts(JsonWriter& json, std::int64_t first, std::string_view records,
               const PlayerList* players) {
  for (std::size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
    const StoredPost post = ReadStoredPost(records.substr(at, kRecord));
    json.BeginObject();
    json.Member("number", first++);
    json.Member("recipient", post.recipient);
    json.MemberOrNull("recipient_name",
                players ? ShownPlayerName(*players, post.recipient) : std::nullopt);
    json.Member("sender", post.sender);
    json.MemberOrNull("sender_name", players ? ShownPlayerName(*players, post.sender) : std::nullopt);
    json.Member("date", ShownCp437(post.date));
    json.Member("time", ShownCp437(post.time));
    json.Member("text", ShownCp437(post.text));
    json.Key("length_bytes");
    json.BeginArray();
    json.Number(post.text_length);
    json.Number(post.time_length);
    json.Number(post.date_length);
    json.EndArray();
    json.EndObject();
  }
}

void JsonPostListingEnd(JsonWriter& json, std::int64_t length, std::int64_t first) {
  const std::int64_t count = length / kRecordBytes;
  json.Member("count", count);
  json.Member("shown", count - first);
  json.Member("partial_bytes", length % kRecordBytes);
  json.MemberBool("full", count >= kFullMessageFile);
}

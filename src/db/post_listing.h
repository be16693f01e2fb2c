#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/json_writer.h"
#include "files/player_count.h"
#include "files/post_record.h"

/// One post of the game's message file, field by field as stored.
struct StoredPost {
  std::uint8_t text_length = 0;
  std::string_view text;         ///< the kTextWidth bytes of the message
  std::int16_t recipient = 0;
  std::int16_t sender = 0;
  std::uint8_t time_length = 0;
  std::string_view time;         ///< the 11 bytes of the time field
  std::uint8_t date_length = 0;
  std::string_view date;         ///< the 8 bytes of the date field
};

/// The fields of the kPostRecordLength bytes of one post.
StoredPost ReadStoredPost(std::string_view record);

/// One post as shown: its number, recipient, sender, date and time as stored,
/// then its text in UTF-8; length bytes other than those a run writes are
/// named.  With the game's players, recipient and sender have their names
/// beside their numbers, where the list has one.
std::string ShownPost(std::int64_t number, const StoredPost& post,
                      const PlayerList* players = nullptr);

/// The index, from 0, of the first post a listing of a message file of
/// `length` bytes shows: the first, or that of the last `last` posts.
std::int64_t FirstShownPost(std::int64_t length, std::optional<std::size_t> last);

/// The posts of the whole records in `records`, the first of them post number
/// `first`, as shown (with the players' names, given them).  A listing is
/// made piece by piece this way, then ended by PostListingEnd.
std::string ShownPosts(std::int64_t first, std::string_view records,
                       const PlayerList* players = nullptr);

/// The end of the listing of a message file of `length` bytes named `name`
/// whose posts were shown from index `first` on: the count, how many were
/// shown when not all, a trailing part shorter than a post, and a file too
/// full for a run to post to.
std::string PostListingEnd(std::int64_t length, std::int64_t first, std::string_view name);

/// The posts of the whole records in `records` as JSON objects, one each in
/// the array being written: number, recipient and sender with their names
/// (null where the list names no one, or without the list), date and time as
/// stored, the text as the listing shows it, and the three length bytes.
void JsonPosts(JsonWriter& json, std::int64_t first, std::string_view records,
               const PlayerList* players = nullptr);

/// The members after the posts of the JSON listing that PostListingEnd ends
/// the text of: "count", "shown", "partial_bytes" (a trailing part shorter
/// than a post) and "full".
void JsonPostListingEnd(JsonWriter& json, std::int64_t length, std::int64_t first);

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The JSON that posts, players, next and log write with --json: objects,
/// arrays, strings, integers, true, false and null, with no blanks between
/// them.  The text is taken piece by piece (Take), so that a listing of any
/// length is written as it is read; the writer keeps where it is between
/// the pieces.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  /// The name of the next member of the object being written.
  void Key(std::string_view name);
  /// A UTF-8 text as a JSON string: '"' and '\' escaped, the control
  /// characters (and DEL) as \u00XX, a byte that is no part of UTF-8 as
  /// U+FFFD.
  void String(std::string_view text);
  void Number(std::int64_t value);
  void Bool(bool value);
  void Null();
  /// A string, or null for nothing.
  void StringOrNull(const std::optional<std::string>& text);
  /// Key and value in one.
  void Member(std::string_view name, std::string_view text) { Key(name); String(text); }
  void Member(std::string_view name, std::int64_t value) { Key(name); Number(value); }
  void Member(std::string_view name, int value) { Key(name); Number(value); }
  void MemberBool(std::string_view name, bool value) { Key(name); Bool(value); }
  void MemberOrNull(std::string_view name, const std::optional<std::string>& text) {
    Key(name);
    StringOrNull(text);
  }
  /// The text written since the last Take.
  std::string Take();

 private:
  void BeforeValue();
  std::string text_;
  /// For each object or array open: whether a value has been written in it.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

/// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

#pragma once
// A game directory of a test's own: the files it starts with, the current
// directory while the test runs in it, and what it holds afterwards.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace scratch {

/// A directory's files by name: each file's bytes, or kNotAFile.
using Files = std::map<std::string, std::string>;

inline const std::string kNotAFile = "(not a file)";

/// The files of a directory.
inline Files Snapshot(const std::filesystem::path& directory) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file()) {
      files[name] = kNotAFile;
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

/// A fresh directory holding the files given, the current directory for as
/// long as it lives; removed with what it holds when it goes.
class GameDirectory {
 public:
  explicit GameDirectory(const Files& files) : before_(std::filesystem::current_path()) {
    std::random_device random;
    const auto temporary = std::filesystem::temp_directory_path();
    do {
      path_ = temporary / ("oskiver-game-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
    for (const auto& [name, bytes] : files) {
      std::ofstream out(path_ / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::current_path(path_);
  }
  ~GameDirectory() {
    std::filesystem::current_path(before_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  GameDirectory(const GameDirectory&) = delete;
  GameDirectory& operator=(const GameDirectory&) = delete;

  Files Now() const { return Snapshot(path_); }

 private:
  std::filesystem::path before_;
  std::filesystem::path path_;
};

}  // namespace scratch

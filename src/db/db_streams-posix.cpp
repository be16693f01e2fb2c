/*
 * Passes argument and output bytes through unchanged.
 */
#include "db/db_streams.h"

std::vector<std::string> CommandArguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // ferror still reports a failed fwrite when the flush succeeds.
  return std::fflush(stream) == 0 && !std::ferror(stream);
}

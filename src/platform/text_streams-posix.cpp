#include "platform/text_streams.h"

#include <cstdio>

#include "platform/output.h"

const std::string_view kHostLineEnd = "\n";

std::vector<std::string> CommandArguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WriteText(std::FILE *stream, std::string_view text) {
  // Through the host layer's writer, after whatever the stream still holds.
  if (std::fflush(stream) != 0)
    return false;
  return WriteAll(fileno(stream), text);
}

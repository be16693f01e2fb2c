#include "db/command_output.h"

#include <cstdio>

#include "platform/text_streams.h"

int FailCommand(const std::string& message) {
  WriteText(stderr, "oskiver-db: " + message + "\n");
  return kCommandFailed;
}

int ShowOutput(const std::string& text) {
  if (!WriteText(stdout, text)) return FailCommand("cannot write the standard output");
  return kCommandDone;
}

void Say(std::FILE* stream, std::string_view text) { WriteText(stream, text); }

/*
 * Looks up three environment settings; No87Entry walks environ itself, so the first of several
 * matching entries wins, and a bare "NO87=" gives an empty text, not nothing.
 */
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

extern char** environ;

std::optional<std::string> No87Entry() {
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "NO87=", 5) == 0) return std::string(*entry + 5);
  }
  return std::nullopt;
}

bool NoColourAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

bool DumbTerminalNamed() {
  const char* value = std::getenv("TERM");
  return value != nullptr && std::strcmp(value, "dumb") == 0;
}

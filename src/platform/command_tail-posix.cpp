/*
 * Joins the arguments into one tail, in which two arguments a and b read the same as one argument
 * "a b".
 */
#include "platform/command_tail.h"

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::optional<std::string> SoleArgument(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  return std::string(argv[1]);
}

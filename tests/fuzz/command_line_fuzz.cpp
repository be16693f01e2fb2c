// The command-line split over any command tail: what each step keeps of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/command_line.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  const std::string line = TakeCommandLine(tail);

  Check(line.size() <= tail.size(), "the command line is longer than the tail");
  Check(line.empty() || line.front() != ' ', "the command line starts with a blank");
  for (char ch : line) {
    Check(ch != '\r' && ch != '\0', "a CR or NUL is left in the command line");
    Check(!(ch >= 'a' && ch <= 'z'), "a small letter is left in the command line");
  }

  const std::string sender = TakeSender(line);
  Check(sender.size() <= 3, "the sender is longer than three characters");
  Check(sender.find(' ') == std::string::npos, "the sender holds a blank");
  Check(line.size() < 2 ? sender.empty() : line.compare(2, sender.size(), sender) == 0,
        "the sender is not what stands from column 3");
  const std::size_t after = 2 + sender.size();
  Check(sender.size() == 3 || after >= line.size() || line[after] == ' ',
        "the sender stops before a blank, the end or column 5");

  const std::optional<std::string> name = TakeDatabaseName(line);
  const std::size_t at = line.find("I:");
  Check(name.has_value() == (at != std::string::npos), "a name without \"I:\" or none with it");
  if (name) {
    Check(line.size() >= name->size() + 2 &&
              line.compare(line.size() - name->size(), name->size(), *name) == 0,
          "the name is not the end of the command line");
    Check(at + 2 + name->size() == line.size(), "the name does not start after the first \"I:\"");
  }
  return 0;
}

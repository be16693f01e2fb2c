// oskiver-db: the sysop's side of oskiver.  Reads the command line, runs the
// command its table names, and tells of a failure no step foresaw.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory_reserve.h"
#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/db_command_line.h"
#include "db/db_commands.h"
#include "db/db_files.h"
#include "platform/host_file.h"
#include "platform/host_users.h"
#include "platform/text_streams.h"
#include "version.h"

namespace {

constexpr int kUsage = 2;

/// What the run is doing, for the words of a failure that no step foresaw.
std::string_view g_doing = "nothing was done";

int Run(int argc, char** argv) {
  const std::vector<std::string> words = CommandArguments(argc, argv);
  std::vector<std::string_view> arguments(words.begin(), words.end());
  const DbInvocation invocation = ReadDbCommandLine(arguments);

  if (!invocation.usage_error.empty()) {
    Say(stderr, "oskiver-db: " + ShownName(invocation.usage_error) + "\n" +
                    UsageLine(invocation.command));
    return kUsage;
  }
  if (invocation.help) return ShowOutput(HelpText(invocation.command));
  if (invocation.version) return ShowOutput(std::string("oskiver-db ") + kProgramVersion + "\n");

  const DbCommandEntry* command = EntryOf(invocation.command);
  if (!command) return kUsage;
  // The sysop's commands name the users of their refusals by name and
  // number, looked up in the user database as they are met.
  host::SetUserWords([](std::uint32_t id) { return UserWords(UserOfId(id)); });
  g_doing = command->stopped;
  return command->run(invocation);
}

/// Tells of a failure that no step foresaw, with texts that need no memory
/// of their own; a failure to tell it is let go, the exit code says it.
void SayUnforeseen(std::string_view what, std::string_view detail) noexcept {
  try {
    Say(stderr, "oskiver-db: ");
    Say(stderr, what);
    Say(stderr, detail);
    Say(stderr, ": ");
    Say(stderr, g_doing);
    Say(stderr, "\n");
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!KeepMemoryReserve()) {
    SayUnforeseen("out of memory", "");
    return kCommandFailed;
  }
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    SayUnforeseen("out of memory", "");
  } catch (const std::exception& error) {
    SayUnforeseen("failed: ", error.what());
  } catch (...) {
    SayUnforeseen("failed for a reason no step foresaw", "");
  }
  return kCommandFailed;
}

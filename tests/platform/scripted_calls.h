#pragma once
// What a test's own table of the host's calls keeps, on either host: every
// call made through it, the faults it gives, the files it saw opened and not
// yet closed, and the bytes written to the standard output and error.  The tables
// themselves are the hosts' own: scripted_calls-posix.h, scripted_calls-win32.h.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scripted {

/// One call made through the table: the entry's name, what it was asked in
/// words (the file, the access, the byte count), and the one number that
/// tells calls of a name apart where the faults they can meet differ (the
/// open's flags or access, the fcntl command, the bytes asked for).
struct Call {
  std::string name;
  std::string what;
  long detail = 0;
};

/// A fault the table gives: to the `occurrence`-th call of `name` (from 1),
/// or, with occurrence 0, to each call of `name` whose words hold `matching`;
/// with `persistent`, to every later call of the name as well.  `error` is
/// the host's error number (errno, GetLastError); `count`, when not negative,
/// is the bytes a read or a write really moves, a short one, before the error
/// if there is one too (Windows' disk full after part of a write).
struct Fault {
  std::string name;
  int occurrence = 0;
  std::string matching;
  long error = 0;
  long count = -1;
  bool persistent = false;
};

/// The table's record for as long as it is in place.
struct Script {
  std::vector<Call> calls;
  std::vector<Fault> faults;               ///< the first that fits a call is given
  std::map<std::string, int> counts;       ///< the calls so far, by name
  int met = 0;                             ///< calls that were given a fault
  std::map<std::intptr_t, std::string> open;  ///< files and listings not yet closed
  /// Opens answered with a standard stream's number, as a process started
  /// with that stream closed gets it: the first open whose words hold the
  /// text is given the number (0, 1 or 2), which stands for what was really
  /// opened (`stand_ins`, number to real handle) until it is closed.
  std::map<std::string, std::intptr_t> lands_on;
  std::map<std::intptr_t, std::intptr_t> stand_ins;
  std::string output;                      ///< the bytes of the standard output
  std::string errors;                      ///< the bytes of the standard error
  std::string command_line;                ///< the command line Windows gives, when set
};

/// Notes a call, and gives the fault it meets, or nullptr.
inline const Fault* Meet(Script& script, const char* name, const std::string& what,
                         long detail) {
  script.calls.push_back(Call{name, what, detail});
  const int count = ++script.counts[name];
  for (const Fault& fault : script.faults) {
    if (fault.name != name) continue;
    const bool fits =
        fault.occurrence == 0
            ? what.find(fault.matching) != std::string::npos
            : count == fault.occurrence || (fault.persistent && count > fault.occurrence);
    if (fits) {
      ++script.met;
      return &fault;
    }
  }
  return nullptr;
}

/// The calls of a script that have the name, in order.
inline std::vector<Call> CallsNamed(const Script& script, const std::string& name) {
  std::vector<Call> found;
  for (const Call& call : script.calls) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

/// The names of what is still open, for a message.
inline std::string OpenNames(const Script& script) {
  std::string names;
  for (const auto& [handle, name] : script.open) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace scripted

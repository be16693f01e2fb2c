#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_command_line.h"
#include "platform/disk_room.h"
#include "platform/gluster_graph.h"
#include "platform/mounted_file_system.h"

/// How much a finding of the check weighs.
enum class FindingLevel {
  Fine,     ///< as a run needs it
  Note,     ///< worth knowing; a run posts all the same
  Warning,  ///< a run posts, but posts may be lost where more than one machine writes them
  Problem,  ///< a run would not post, or not as meant
};

/// One finding of the check: one line of its report.
struct Finding {
  FindingLevel level;
  std::string text;
};

/// The report of a check: each finding on a line of its own, led by "ok:",
/// "note:", "warning:" or "problem:", then the verdict: that a run would post, with the
/// command line `run` when there is one, or how many problems stand in the
/// way.
std::string CheckReport(const std::vector<Finding>& findings, const std::string& run);

/// The findings of a check on the file system of the game's directory: for
/// a network or FUSE file system, what runs on several machines need of it
/// to keep every post, and how to see from two machines whether its locks
/// hold between them; nothing for a file system of this machine's own.  For
/// GlusterFS, `graph` is the client's active graph where it could be read:
/// its metadata cache with a timeout other than 0 is a warning, a problem
/// when the sysop says that several machines post there (`shared`).
std::vector<Finding> FileSystemFindings(const MountedFileSystem& mounted,
                                        const std::optional<GlusterGraph>& graph, bool shared);

/// twsmf.dat as the room on its disk concerns it: its length, and the disk
/// it takes up where the host tells (nothing: it is taken to have no holes).
struct MessageFileSpace {
  std::int64_t size = 0;
  std::optional<std::int64_t> allocated;
};

/// The finding of the room that a run's next post needs on the disk of
/// `room`: its 186 bytes written at the last whole record of twsmf.dat
/// (`file`), or into a new file where `file` is nothing, by `who`.  The post
/// takes new blocks only past the block the file ends in; a file with holes
/// may need one under the post too.  Nothing where the post fits and the
/// disk holds a post's room besides.
std::optional<Finding> PostRoomFinding(const DiskRoom& room,
                                       const std::optional<MessageFileSpace>& file,
                                       const std::string& who);

/// oskiver-db check [--database NAME] [--sender N] [--shared] [DIRECTORY]:
/// looks at the game directory as a run there would find it, given the
/// sender as a run takes it after F:, and writes nothing, creates nothing
/// and takes no lock; with --shared, what loses the posts of runs on several
/// machines is a problem.  Gives 0 when a run would post, 1 otherwise.
int CheckGame(const DbInvocation& invocation);

/// The files of the game a run uses, as CheckFix looks at them.
enum class CheckedFile { Players, Database, Messages };

/// The fix that check gives for the first problem of `file` that has one,
/// as the game directory (the current one) shows it to the user this process
/// acts as: the same words check writes after its problem; nothing where it
/// finds no problem with a fix.  `database` is the name after I: for the
/// database.
std::optional<std::string> CheckFix(CheckedFile file, const std::string& database);

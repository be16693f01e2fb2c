#include "db/game_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gluster_graph.h"
#include "platform/mount_table.h"

namespace {

TEST(CheckReport, OneLineAFindingThenTheVerdict) {
  const std::vector<Finding> fine = {{FindingLevel::Fine, "twdata.dat: player count 11"},
                                     {FindingLevel::Note, "twsmf.dat: missing"}};
  EXPECT_EQ(CheckReport(fine, "oskiver F:-4 I:MSGS.DAT"),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "a run here would post: oskiver F:-4 I:MSGS.DAT\n");
  EXPECT_EQ(CheckReport(fine, ""),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "a run here would post, with I: naming one of the databases above\n");
  // A warning leaves the verdict as it is.
  std::vector<Finding> warned = fine;
  warned.push_back({FindingLevel::Warning, "a metadata cache"});
  EXPECT_EQ(CheckReport(warned, "oskiver F:-4 I:MSGS.DAT"),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "warning: a metadata cache\n"
            "a run here would post: oskiver F:-4 I:MSGS.DAT\n");
  std::vector<Finding> broken = fine;
  broken.push_back({FindingLevel::Problem, "MSGS.DAT: missing"});
  EXPECT_EQ(CheckReport(broken, "oskiver F:-4 I:MSGS.DAT"),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "problem: MSGS.DAT: missing\n"
            "a run here would not post: 1 problem above\n");
  broken.push_back({FindingLevel::Problem, "twsmf.dat: locked"});
  EXPECT_NE(CheckReport(broken, "").find("a run here would not post: 2 problems above\n"),
            std::string::npos);
}

/// The file system of a line of the mount table, as the host gives it.
MountedFileSystem MountedOf(const std::string& line) {
  const std::optional<MountEntry> entry = MountEntryOfLine(line);
  EXPECT_TRUE(entry) << line;
  if (!entry) return {};
  return {entry->type, entry->source, entry->mount_point, entry->options, std::nullopt};
}

/// The texts of findings, each led by its level as the report leads it.
std::vector<std::string> Texts(const std::vector<Finding>& findings) {
  std::vector<std::string> texts;
  for (const Finding& finding : findings) {
    const char* level = finding.level == FindingLevel::Fine      ? "ok: "
                        : finding.level == FindingLevel::Note    ? "note: "
                        : finding.level == FindingLevel::Warning ? "warning: "
                                                                 : "problem: ";
    texts.push_back(level + finding.text);
  }
  return texts;
}

TEST(FileSystemFindings, NameWhatEachSharedFileSystemNeeds) {
  const std::string kProcedure =
      "to see whether the locks hold between machines: run oskiver-db lock in this directory on "
      "one machine and meanwhile oskiver-db check in it on another: it must say that twsmf.dat "
      "is \"locked right now\"; where it says \"no lock held\", runs on the two machines can "
      "lose posts";
  const struct {
    std::string line;
    std::vector<std::string> notes;  ///< the start of each note but the procedure's
  } cases[] = {
      {"22 1 254:0 / / rw,relatime - ext4 /dev/vda rw", {}},
      {"42 22 0:60 / /tmp/x rw - tmpfs tmpfs rw,size=64k", {}},
      {"43 22 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw", {}},
      // GlusterFS whose client's graph cannot be read: the ways to make it safe.
      {"105 81 0:53 / /mnt/a rw,relatime - fuse.glusterfs 10.77.0.1:h7v rw,user_id=0",
       {"note: the directory is on GlusterFS (fuse.glusterfs, 10.77.0.1:h7v on /mnt/a): its "
        "locks hold between its clients, and a run appends its post, which the server puts at "
        "the file's true end whatever size a client's metadata cache holds; for the game and "
        "other programs that write twsmf.dat at a size they read, either of these keeps every "
        "client's size current: gluster volume set h7v performance.md-cache-timeout 0, or "
        "gluster volume set h7v performance.stat-prefetch off"}},
      {"50 22 0:70 / /bbs rw - nfs4 nas:/export rw,vers=4.2,local_lock=none",
       {"note: the directory is on NFS (nfs4, nas:/export on /bbs): its locks hold between machines "
        "where it is mounted with them: never with nolock, and with local_lock=none"}},
      {"50 22 0:70 / /bbs rw - nfs nas:/export rw,vers=3,nolock,local_lock=all",
       {"note: the directory is on NFS (nfs, nas:/export on /bbs)",
        "note: this mount has nolock: its locks stay on this machine, and runs on two machines can "
        "write their posts over each other's, and nothing on one machine can tell; mount it with "
        "locks (without nolock, with local_lock=none)"}},
      {"50 22 0:70 / /bbs rw - nfs nas:/export rw,vers=3,local_lock=posix",
       {"note: the directory is on NFS", "note: this mount has local_lock=posix"}},
      {"51 22 0:71 / /bbs rw - cifs //nas/games rw,vers=3.1.1,cache=strict",
       {"note: the directory is on SMB (cifs, //nas/games on /bbs): its byte-range locks hold between "
        "machines unless it is mounted with nobrl"}},
      {"51 22 0:71 / /bbs rw - smb3 //nas/games rw,nobrl",
       {"note: the directory is on SMB (smb3, //nas/games on /bbs)",
        "note: this mount has nobrl: its locks stay on this machine"}},
      {"52 22 0:72 / /bbs rw - fuse.sshfs bbs@host:/srv/tw rw",
       {"note: the directory is on sshfs (fuse.sshfs, bbs@host:/srv/tw on /bbs): sshfs keeps no locks "
        "between machines: runs on two machines can write their posts over each other's"}},
      {"53 22 0:73 / /bbs rw - fuse.bindfs /srv/tw rw",
       {"note: the directory is on bindfs (fuse.bindfs, /srv/tw on /bbs): bindfs keeps its locks to "
        "each mount"}},
      {"54 22 0:74 / /bbs rw - fuse /srv/tw rw",
       {"note: the directory is on a FUSE file system (fuse, /srv/tw on /bbs): whether its locks hold "
        "between its mounts and machines"}},
      {"55 22 0:75 / /bbs rw - fuse.s3fs bucket rw",
       {"note: the directory is on a FUSE file system (fuse.s3fs, bucket on /bbs)"}},
      {"56 22 0:76 / /bbs rw - ceph 10.0.0.1:/ rw",
       {"note: the directory is on a network file system (ceph, 10.0.0.1:/ on /bbs): whether its locks "
        "hold between machines"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> notes =
        Texts(FileSystemFindings(MountedOf(c.line), std::nullopt, false));
    if (c.notes.empty()) {
      EXPECT_TRUE(notes.empty());
      continue;
    }
    ASSERT_EQ(notes.size(), c.notes.size() + 1);
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_EQ(notes[i].substr(0, c.notes[i].size()), c.notes[i]);
    }
    EXPECT_EQ(notes.back(), "note: " + kProcedure);
  }
  // Windows' drives: a network drive named, a local one not.
  EXPECT_EQ(FileSystemFindings({"local drive", "C:", "", "", std::nullopt}, std::nullopt, false)
                .size(),
            0u);
  const auto share = Texts(FileSystemFindings({"network drive", "\\\\nas\\games", "", "", std::nullopt},
                                              std::nullopt, false));
  ASSERT_EQ(share.size(), 2u);
  EXPECT_EQ(share[0],
            "note: the directory is on a network drive (\\\\nas\\games): an SMB share keeps the locks of "
            "twsmf.dat on its server, against every machine that uses it");
}

TEST(FileSystemFindings, GlusterFsMetadataCacheInTheClientsGraph) {
  const MountedFileSystem mounted =
      MountedOf("105 81 0:53 / /mnt/a rw - fuse.glusterfs srv:/games rw");
  const std::string graph = "/mnt/a/.meta/graphs/active";
  const std::string safe =
      "either of these keeps every client's size current: gluster volume set games "
      "performance.md-cache-timeout 0, or gluster volume set games performance.stat-prefetch "
      "off (a client mounted before the change shows it once it is mounted again)";
  const std::string others =
      "runs lose no post by it, but the game and other programs that write twsmf.dat at a size "
      "they read through this client can write over ";
  const struct {
    const char* what;
    std::optional<std::string> md_cache;
    std::optional<std::string> timeout;
    bool shared;
    std::string finding;
  } cases[] = {
      // A run appends its post: the cache costs it none; the game's own writes
      // at a size it read are what it puts at risk.
      {"the volume's defaults", "games-md-cache", std::nullopt, false,
       "warning: GlusterFS's metadata cache is in this client's graph with its default timeout "
       "of 1 second (games-md-cache in " + graph + "): " + others + "another machine's post; " +
           safe},
      {"the defaults, several machines posting", "games-md-cache", std::nullopt, true,
       "problem: GlusterFS's metadata cache is in this client's graph with its default timeout "
       "of 1 second (games-md-cache in " + graph + "): " + others +
           "the post of another machine that shares the directory; " + safe},
      {"a timeout of 5", "games-md-cache", "5", false,
       "warning: GlusterFS's metadata cache is in this client's graph with a timeout of 5 "
       "seconds (games-md-cache in " + graph + "): " + others + "another machine's post; " +
           safe},
      {"md-cache-timeout 0", "games-md-cache", "0", true,
       "ok: GlusterFS's metadata cache is in this client's graph with a timeout of 0 "
       "(games-md-cache in " + graph + "): it keeps no size of twsmf.dat for a run"},
      {"md-cache-timeout 0s", "games-md-cache", "0s", true,
       "ok: GlusterFS's metadata cache is in this client's graph with a timeout of 0 "
       "(games-md-cache in " + graph + "): it keeps no size of twsmf.dat for a run"},
      {"stat-prefetch off", std::nullopt, std::nullopt, true,
       "ok: GlusterFS's metadata cache is not in this client's graph (no md-cache in " + graph +
           ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> texts =
        Texts(FileSystemFindings(mounted, GlusterGraph{graph, c.md_cache, c.timeout}, c.shared));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0],
              "note: the directory is on GlusterFS (fuse.glusterfs, srv:/games on /mnt/a): its "
              "locks hold between its clients, and a run appends its post, which the server "
              "puts at the file's true end whatever size a client's metadata cache holds");
    EXPECT_EQ(texts[1], c.finding);
  }
}

TEST(PostRoomFinding, TheNextPostAgainstTheFreeBlocks) {
  constexpr std::uint64_t kBlock = 4096;
  const auto room = [](std::uint64_t free_blocks, std::optional<std::uint64_t> inodes = 100) {
    return DiskRoom{kBlock, free_blocks * kBlock, inodes};
  };
  const auto file = [](std::int64_t size, std::optional<std::int64_t> allocated = std::nullopt) {
    return std::optional<MessageFileSpace>(MessageFileSpace{size, allocated});
  };
  /// The room, twsmf.dat (nothing: still to be created), and the finding:
  /// none, or its level and the words it ends with.
  struct Case {
    const char* what;
    DiskRoom room;
    std::optional<MessageFileSpace> file;
    std::optional<FindingLevel> level;
    std::string ends;
  };
  const Case cases[] = {
      {"two posts, a full disk: the block they end in holds 20 more", room(0), file(2 * 186),
       FindingLevel::Note, ", and 19 more after it, before one fails with 61 \"Disk full\""},
      {"the last post's record starts in the block and ends past it", room(0), file(22 * 186),
       FindingLevel::Problem,
       "takes 1 new block of 4096 bytes): a run fails with 61 \"Disk full\""},
      {"a post over a part of one, inside the block", room(0), file(21 * 186 + 100),
       FindingLevel::Note, ", and the one after it fails with 61 \"Disk full\""},
      {"one block free for the next post", room(1), file(22 * 186), std::nullopt, ""},
      {"holes where the post lands", room(0), file(43 * 186 + 2, 4096), FindingLevel::Note,
       "may take up to 1 new block of 4096 bytes, and where it lands on a hole a run fails with "
       "61 \"Disk full\""},
      {"no holes in the same file", room(0), file(43 * 186 + 2, 8192), FindingLevel::Note,
       ", and the one after it fails with 61 \"Disk full\""},
      {"a new file on a full disk", room(0), std::nullopt, FindingLevel::Problem,
       "a run creates it empty, then fails with 61 \"Disk full\""},
      {"a new file and no inode", room(5, 0), std::nullopt, FindingLevel::Problem,
       "(no free inode): a run fails with 67 \"Too many files\""},
      {"a new file where inodes are not counted", room(1, std::nullopt), std::nullopt,
       std::nullopt, ""},
      {"a disk that tells no block size", DiskRoom{0, 0, 0}, file(22 * 186), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Finding> found = PostRoomFinding(c.room, c.file, "root");
    ASSERT_EQ(found.has_value(), c.level.has_value()) << (found ? found->text : "");
    if (!found) continue;
    EXPECT_EQ(found->level, *c.level);
    EXPECT_TRUE(found->text.ends_with(c.ends)) << found->text;
  }
}

}  // namespace

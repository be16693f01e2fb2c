#include "platform/mount_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MountTable, ReadsALineWithItsOptionalFieldsAndEscapes) {
  const auto entry = MountEntryOfLine(
      "36 35 98:0 /games /srv/My\\040Board rw,noatime master:1 shared:7 - nfs4 "
      "nas:/export\\134x rw,vers=4.2,local_lock=none");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, 36u);
  EXPECT_EQ(entry->major, 98u);
  EXPECT_EQ(entry->minor, 0u);
  EXPECT_EQ(entry->root, "/games");
  EXPECT_EQ(entry->mount_point, "/srv/My Board");
  EXPECT_EQ(entry->type, "nfs4");
  EXPECT_EQ(entry->source, "nas:/export\\x");
  EXPECT_EQ(entry->options, "rw,noatime,rw,vers=4.2,local_lock=none");

  // No optional field at all; a backslash without three octal digits stays.
  const auto plain = MountEntryOfLine("105 81 0:53 / /mnt/a\\04 rw - fuse.glusterfs 10.77.0.1:h7v rw");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->mount_point, "/mnt/a\\04");
  EXPECT_EQ(plain->type, "fuse.glusterfs");

  for (const char* broken : {"", "36 35 98:0 / /srv rw", "36 35 98:0 / /srv rw - ext4",
                             "x 35 98:0 / /srv rw - ext4 /dev/vda rw",
                             "36 35 98 / /srv rw - ext4 /dev/vda rw"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(MountEntryOfLine(broken));
  }
}

TEST(MountTable, FindsTheMountByItsNumberOrElseByItsDeviceAndPath) {
  // The root file system at /, bound again onto /run/netns (as ip netns add
  // does) and its /srv/games onto /srv/tw; a GlusterFS volume twice; a tmpfs
  // mounted over another on one point.
  const std::string table =
      "22 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "not a line of the table\n"
      "40 22 0:53 / /mnt/a rw - fuse.glusterfs srv:vol rw\n"
      "41 22 0:53 /sub /srv/game rw - fuse.glusterfs srv:vol rw\n"
      "42 22 0:60 / /tmp/x rw - tmpfs tmpfs rw\n"
      "43 22 254:0 /run/netns /run/netns rw - ext4 /dev/vda rw\n"
      "44 22 254:0 /srv/games /srv/tw rw - ext4 /dev/vda rw\n"
      "45 42 0:60 / /tmp/x rw - tmpfs tmpfs rw,size=64k";
  /// What the directory's look gives, and the mount found (its number).
  struct Case {
    std::optional<std::uint64_t> id;
    std::uint32_t major, minor;
    std::string path;
    std::optional<std::uint64_t> found;
  };
  const Case cases[] = {
      {40, 0, 53, "/srv/game/x", 40},             // the number tells the mount itself
      {std::nullopt, 0, 53, "/srv/game", 41},     // the device and the mount point
      {std::nullopt, 0, 53, "/mnt/a/tw", 40},
      {99, 0, 53, "/srv/game/tw", 41},            // a number the table lacks: the device
      {std::nullopt, 254, 0, "/srv/tw2/bbs", 22},  // not under the bind mounts of its device
      {std::nullopt, 254, 0, "/run/netns", 43},
      {std::nullopt, 254, 0, "/srv/tw/game", 44},  // the longest mount point
      {std::nullopt, 0, 60, "/tmp/x/game", 45},    // on one point, the last (on top)
      // No mount of the device holds the path: a chroot's root, or a
      // container's, that is no mount of its own, or no path at all.
      {std::nullopt, 0, 53, "/home/tw", std::nullopt},
      {99, 0, 53, "/home/tw", std::nullopt},
      {std::nullopt, 0, 53, "", std::nullopt},
      {std::nullopt, 8, 1, "/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = FindMount(table, c.id, c.major, c.minor, c.path);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->id, *c.found);
    }
  }
}

TEST(MountTable, APathLiesUnderAMountPointByWholeNames) {
  const struct {
    const char* path;
    const char* mount_point;
    bool under;
  } cases[] = {
      {"/srv/tw", "/srv/tw", true},   {"/srv/tw/game", "/srv/tw", true},
      {"/srv/tw2", "/srv/tw", false}, {"/srv", "/srv/tw", false},
      {"/srv/tw", "/", true},         {"", "/", false},
      {"srv/tw", "/srv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " under " + c.mount_point);
    EXPECT_EQ(LiesUnder(c.path, c.mount_point), c.under);
  }
}

}  // namespace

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

TEST(MountTable, FindsTheMountByItsNumberOrElseByItsDevice) {
  const std::string table =
      "22 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "not a line of the table\n"
      "40 22 0:53 / /mnt/a rw - fuse.glusterfs srv:vol rw\n"
      "41 22 0:53 /sub /srv/game rw - fuse.glusterfs srv:vol rw\n"
      "42 22 0:60 / /tmp/x rw - tmpfs tmpfs rw";
  /// What the directory's look gives, and the mount point to be found.
  struct Case {
    std::optional<std::uint64_t> id;
    std::uint32_t major, minor;
    std::optional<std::string> mount_point;
  };
  const Case cases[] = {
      {40, 0, 53, "/mnt/a"},        // the number tells the mount itself
      {std::nullopt, 0, 53, "/srv/game"},  // the device alone: its last mount
      {99, 0, 60, "/tmp/x"},        // a number the table lacks: the device
      {std::nullopt, 8, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = FindMount(table, c.id, c.major, c.minor);
    ASSERT_EQ(found.has_value(), c.mount_point.has_value());
    if (found) {
      EXPECT_EQ(found->mount_point, *c.mount_point);
    }
  }
}

}  // namespace

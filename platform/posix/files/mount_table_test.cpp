#include "platform/posix/files/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vexdrift::platform {
namespace {

// Lines as Linux writes them: a root file system, a tmpfs with optional
// fields, FUSE mounts by two users (one a bind mount of another), FUSE on
// a block device, and a line with no separator.
constexpr const char* kTable =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 22 0:27 / /tmp rw,nosuid,nodev shared:5 master:2 - tmpfs tmpfs rw,size=8k\n"
    "50 30 0:44 / /tmp/game\\040data rw,nosuid,nodev,relatime - fuse /srv/game "
    "rw,user_id=1001,group_id=1001,default_permissions,allow_other\n"
    "51 30 0:45 / /mnt/ssh rw,relatime - fuse.sshfs game@host: rw,user_id=0,group_id=0\n"
    "52 30 0:44 /sub /mnt/again rw,relatime - fuse /srv/game rw,user_id=1001,group_id=1001\n"
    "53 30 8:17 / /media/stick rw,relatime - fuseblk /dev/sdb1 rw,user_id=1002,group_id=1002\n"
    "54 30 0:46 / /mnt/odd rw,relatime - fuse odd rw,group_id=7,allow_other\n"
    "55 30 0:47 / /mnt/broken rw,relatime shared:9\n";

TEST(MountTableTest, TellsWhoMountedWhatAProcessShows) {
  struct Case {
    unsigned major, minor;
    MountTeller teller;
    uid_t mounter;
  };
  const Case cases[] = {
      {259, 2, MountTeller::kernel, 0},    {0, 27, MountTeller::kernel, 0},
      {0, 44, MountTeller::process, 1001}, {0, 45, MountTeller::process, 0},
      {8, 17, MountTeller::process, 1002},
      // FUSE that does not say whose it is, a line cut short, a device
      // not in the table, a device whose number only starts like one.
      {0, 46, MountTeller::unknown, 0},    {0, 47, MountTeller::unknown, 0},
      {0, 99, MountTeller::unknown, 0},    {0, 4, MountTeller::unknown, 0},
  };
  for (const Case& c : cases) {
    uid_t mounter = 4242;
    EXPECT_EQ(mountTeller(kTable, c.major, c.minor, mounter), c.teller)
        << c.major << ":" << c.minor;
    if (c.teller == MountTeller::process) {
      EXPECT_EQ(mounter, c.mounter) << c.major << ":" << c.minor;
    }
  }
}

TEST(MountTableTest, AnEmptyTableKnowsNothing) {
  uid_t mounter = 0;
  EXPECT_EQ(mountTeller("", 0, 44, mounter), MountTeller::unknown);
}

TEST(MountTableTest, TheMountPointsOfADevice) {
  using Points = std::vector<std::string>;
  EXPECT_EQ(mountPoints(kTable, 0, 44), (Points{"/tmp/game\\040data", "/mnt/again"}));
  EXPECT_EQ(mountPoints(kTable, 259, 2), (Points{"/"}));
  EXPECT_EQ(mountPoints(kTable, 0, 99), Points{});
}

// The mount helper's table, as mount(8) writes it for a user's mount and
// for others.
TEST(MountTableTest, TheUserAMountHelperNoted) {
  constexpr const char* kHelper =
      "SRC=/dev/loop0 TARGET=/srv/game ROOT=/ OPTS=user=tw2002\n"
      "SRC=/dev/sdb1 TARGET=/media/stick\\040one ROOT=/ OPTS=uhelper=udisks2\n"
      "SRC=/dev/loop1 TARGET=/srv/other ROOT=/ OPTS=noauto,user=sysop,x-mark\n";
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/game", "tw2002"},   {"/srv/other", "sysop"}, {"/media/stick\\040one", ""},
      {"/srv/game/sub", ""},     {"/srv", ""},            {"/", ""},
  };
  for (const auto& [point, user] : cases) EXPECT_EQ(userOfMount(kHelper, point), user) << point;
  EXPECT_EQ(userOfMount("", "/srv/game"), "");
}

}  // namespace
}  // namespace vexdrift::platform

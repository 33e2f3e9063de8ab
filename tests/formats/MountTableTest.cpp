/*
 * Checks how the text of a mount table, with a mount on each line as source, mount point, type and
 * options, becomes the list of mount points worth showing. One table holds nearly all the cases,
 * so the expected list also fixes the order: that of the table, not the alphabet, as "odd" stays
 * behind "tab".
 */
#include "formats/MountTable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

TEST(MountTable, TopDirsAreTheRealMountPoints) {
    // Being inside another mount does not rule a line out: /dev, a tmpfs, is listed, while devpts,
    // mqueue and hugetlbfs below it are not.
    const std::string mounts = "overlay / overlay rw,relatime 0 0\n"
                               "proc /proc proc rw,nosuid 0 0\n"
                               "tmpfs /dev tmpfs rw 0 0\n"
                               "devpts /dev/pts devpts rw 0 0\n"
                               "sysfs /sys sysfs ro 0 0\n"
                               "cgroup2 /sys/fs/cgroup cgroup2 ro 0 0\n"
                               "cgroup /sys/fs/cgroup/cpu cgroup ro 0 0\n"
                               "mqueue /dev/mqueue mqueue rw 0 0\n"
                               "debugfs /sys/kernel/debug debugfs rw 0 0\n"
                               "tracefs /sys/kernel/tracing tracefs rw 0 0\n"
                               "securityfs /sys/kernel/security securityfs rw 0 0\n"
                               "pstore /sys/fs/pstore pstore rw 0 0\n"
                               "bpf /sys/fs/bpf bpf rw 0 0\n"
                               "configfs /sys/kernel/config configfs rw 0 0\n"
                               "fusectl /sys/fs/fuse/connections fusectl rw 0 0\n"
                               "systemd-1 /proc/sys/fs/binfmt_misc autofs rw 0 0\n"
                               "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n"
                               "hugetlbfs /dev/hugepages hugetlbfs rw 0 0\n"
                               "/dev/sda1 /home ext4 rw 0 0\n"
                               "/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n"
                               "/dev/sdc1 /media/u/tab\\011and\\134slash ext4 rw 0 0\n"
                               "/dev/sdd1 /media/u/odd\\04 ext4 rw 0 0\n"
                               "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                               "/dev/sda1 /home ext4 rw 0 0\n"
                               "broken-line\n"
                               "\n"
                               "none relative/path ext4 rw 0 0\n";
    // The table writes a blank as \040, a tab as \011 and a backslash as \134, since blanks part
    // its fields. "\04" has only two digits and stays as it is. /home is in the table twice and
    // listed once; a line without a mount point and one whose path does not start with "/" give
    // nothing.
    EXPECT_EQ(MountTopDirs(mounts),
              (std::vector<std::string>{"/", "/dev", "/home", "/media/u/My Disk",
                                        "/media/u/tab\tand\\slash", "/media/u/odd\\04",
                                        "/run/user/1000"}));
    EXPECT_EQ(MountTopDirs(""), std::vector<std::string>{});
    // A chroot's table lists only what is mounted inside it; its root is then no volume.
    EXPECT_EQ(MountTopDirs("proc /proc proc rw 0 0\n"
                                                  "tmpfs /tmp tmpfs rw 0 0\n"),
              std::vector<std::string>{"/tmp"});
}

} // namespace
} // namespace nimbrel

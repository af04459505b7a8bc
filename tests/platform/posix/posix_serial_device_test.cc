// A serial device the user may not open: the reason names the group that
// owns the device and its mode, so the operator knows which group the
// till's user must join. The device is a pseudo-terminal of the test's own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_serial_device.h"

namespace tamiro {
namespace {

// A pseudo-terminal pair; the slave's name is the device under test.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
        ::ptsname_r(master_, name, sizeof name) == 0) {
      slave_ = name;
    }
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// Runs the open as another user while it lives: root opens every device,
// so a root test opens it as nobody (the saved user id brings root back).
class AsNobody {
 public:
  AsNobody() : active_(::geteuid() == 0 && ::seteuid(65534) == 0) {}
  ~AsNobody() {
    if (active_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool active_;
};

TEST(PosixSerialDeviceTest, APermissionRefusalNamesTheDevicesGroupAndMode) {
  Pty pty;
  ASSERT_FALSE(pty.slave().empty());
  std::string group_name;
  if (::geteuid() == 0) {
    // As on a till: the device belongs to the group dialout, mode 0660.
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this machine";
    group_name = dialout->gr_name;
    ASSERT_EQ(::chown(pty.slave().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0660), 0);
  } else {
    // Not root: the test's own device, closed to everyone.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    group_name = own->gr_name;
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0), 0);
  }
  const std::string mode = ::geteuid() == 0 ? "0660" : "0000";

  HostSerialDevice device;
  std::string reason;
  bool opened = false;
  {
    AsNobody nobody;
    opened = device.open(pty.slave(), 0, reason);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(reason, "Permission denied; o dispositivo \x82 do grupo " + group_name + " (modo " +
                        mode + "): acrescente o usu\xA0rio a esse grupo (usermod -aG " +
                        group_name + " <usu\xA0rio>) e entre de novo na sess\xC6o");
}

TEST(PosixSerialDeviceTest, AMissingDeviceGetsNoGroupHint) {
  HostSerialDevice device;
  std::string reason;
  EXPECT_FALSE(device.open("/nonexistent/ttyTORVI", 0, reason));
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace tamiro

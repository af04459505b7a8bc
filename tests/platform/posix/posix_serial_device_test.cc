// A serial device the user may not open: the reason names the group that
// owns the device and its mode, so the operator knows which group the
// till's user must join, or, when no group may write it, who may. The device is a pseudo-terminal
// of the test's own.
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

// Opens `device` as nobody (when root) and gives the reason it failed.
std::string refusal(const std::string& device) {
  HostSerialDevice serial;
  std::string reason;
  bool opened = false;
  {
    AsNobody nobody;
    opened = serial.open(device, 0, reason);
  }
  EXPECT_FALSE(opened);
  return reason;
}

TEST(PosixSerialDeviceTest, APermissionRefusalNamesTheDevicesGroupAndMode) {
  Pty pty;
  ASSERT_FALSE(pty.slave().empty());
  if (::geteuid() != 0) {
    // Not root: the test's own device, closed to everyone; no group helps.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0), 0);
    const std::string reason = refusal(pty.slave());
    EXPECT_TRUE(reason.starts_with("Permission denied; o dispositivo \x82 de ")) << reason;
    EXPECT_NE(reason.find(std::string(", grupo ") + own->gr_name +
                          " (modo 0000): ningu\x82m pode "
                          "escrever nele"),
              std::string::npos)
        << reason;
    return;
  }
  // As on a till: the device belongs to the group dialout, mode 0660.
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this machine";
  ASSERT_EQ(::chown(pty.slave().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(pty.slave().c_str(), 0660), 0);
  const std::string group_name = dialout->gr_name;
  EXPECT_EQ(refusal(pty.slave()),
            "Permission denied; o dispositivo \x82 do grupo " + group_name +
                " (modo 0660): acrescente o usu\xA0rio a esse grupo (usermod -aG " + group_name +
                " <usu\xA0rio>) e entre de novo na sess\xC6o");

  // Root's own, mode 0644: joining root's group would not help.
  ASSERT_EQ(::chown(pty.slave().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(pty.slave().c_str(), 0644), 0);
  const group* root_group = ::getgrgid(0);
  ASSERT_NE(root_group, nullptr);
  const std::string root = root_group->gr_name;
  EXPECT_EQ(refusal(pty.slave()),
            "Permission denied; o dispositivo \x82 de root, grupo " + root +
                " (modo 0644): s\xA2 o dono (root) pode escrever nele, e entrar no grupo " + root +
                " n\xC6o basta; d\x88 o dispositivo a um grupo com escrita (uma regra do udev "
                "com GROUP=\"dialout\", MODE=\"0660\") e acrescente o usu\xA0rio a esse grupo");
}

TEST(PosixSerialDeviceTest, AMissingDeviceGetsNoGroupHint) {
  HostSerialDevice device;
  std::string reason;
  EXPECT_FALSE(device.open("/nonexistent/ttyTORVI", 0, reason));
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace tamiro

// The start-up hint on standard error: the COM port the settings file selects and its device.
#include "program/port_binding.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(PortHint, NamesTheSelectedPortItsDeviceAndTheWayOut) {
    DeviceBinding b;
    b.com1 = "/dev/ttyUSB0";
    EXPECT_EQ(portHint(b, 2), "nimbrel: the settings file selects COM2 (2F8h), bound to "
                              "/dev/ttyS1; bind another device with --com2 PATH, or choose COM1 "
                              "(bound to /dev/ttyUSB0) in the download window");
    EXPECT_EQ(portHint(b, 1).substr(0, 72),
              "nimbrel: the settings file selects COM1 (3F8h), bound to /dev/ttyUSB0; b");
    b.simulate = true;
    EXPECT_EQ(portHint(b, 2), "");
}

}  // namespace
}  // namespace nimbrel

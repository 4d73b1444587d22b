# Cross build for arm64 (aarch64) boards such as the Raspberry Pi 3, 4 and 5, from Debian's
# multiarch packages on an amd64 host (scripts/install-cross-deps installs them):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The compiler is g++-aarch64-linux-gnu; the libraries and their CMake and pkg-config files are
# the :arm64 packages in /usr/lib/aarch64-linux-gnu, the headers they share with amd64 in
# /usr/include. Qt's host tools (moc) are the amd64 ones Debian's qt6-base-dev-tools installs
# for both. Tests and anything the build runs go through qemu-user (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# No sysroot: multiarch keeps each architecture's libraries in their own folder under /usr, and
# find_package and find_library look in /usr/lib/aarch64-linux-gnu first. Programs the build
# runs (gzip, help2man) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 .pc files only, never the amd64 ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's tools run on the host: the amd64 install of the same Qt.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The arm64 programs run under emulation here: gtest_discover_tests lists the tests through it,
# CTest runs them through it. The dynamic loader and the libraries are those of the :arm64
# packages (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu), as on the board. Programs
# that the tests start themselves need binfmt_misc to run qemu for them
# (scripts/install-cross-deps registers it where the kernel lets it).
find_program(NIMBREL_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NIMBREL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NIMBREL_QEMU_AARCH64})
endif()

// OS errors mapped to the run-time error numbers the message window and the recovery code test.
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace nimbrel {
namespace {

TEST(Failure, EachOsErrorMapsToItsRunTimeNumber) {
    struct Case {
        int err;
        int number;
    } cases[] = {
        {ENOENT, 53},  {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},        {EROFS, 75},
        {ETXTBSY, 75}, {EISDIR, 75},  {EBUSY, 75},  {ENOSPC, 61},       {EDQUOT, 61},
        {EFBIG, 61},   {EIO, 57},     {ENXIO, 68},  {ENODEV, 68},       {ENOMEDIUM, 71},
        {EMFILE, 67},  {ENFILE, 67},  {EBADF, 52},  {ENAMETOOLONG, 76}, {ELOOP, 76},
        {EINVAL, 75},  // anything else: path/file access error
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorNumberFromErrno(c.err), c.number) << c.err;
        const Failure f = failureFromErrno(c.err, "some file.txt");
        EXPECT_EQ(f.number(), c.number) << c.err;
        EXPECT_EQ(f.path(), "some file.txt");
        EXPECT_EQ(f.description(), errorDescription(c.number));
    }
}

TEST(Failure, AFolderWhereAFileIsWantedSaysSo) {
    const Failure f = failureFromErrno(EISDIR, "data");
    EXPECT_EQ(f.number(), 75);
    EXPECT_EQ(f.hint(), "data is a folder, not a file");
    EXPECT_EQ(failureFromErrno(EISDIR).hint(), "");
}

// The reasons the number 75 stands for are each said as what they are.
TEST(Failure, EachReasonBehindPathFileAccessIsSaid) {
    struct Case {
        int err;
        const char* hint;
    } cases[] = {{EROFS, "/media/x/data is on a read-only file system"},
                 {EISDIR, "/media/x/data is a folder, not a file"}};
    for (const Case& c : cases)
        EXPECT_EQ(failureFromErrno(c.err, "/media/x/data").hint(), c.hint) << c.err;
    EXPECT_EQ(notAPlainFile("/tmp/f", S_IFIFO | 0644).hint(), "/tmp/f is a FIFO, not a plain file");
    EXPECT_EQ(notAPlainFile("/dev/x", S_IFCHR | 0644).hint(),
              "/dev/x is a device, not a plain file");
    EXPECT_EQ(notAPlainFile("/tmp/s", S_IFSOCK | 0644).hint(),
              "/tmp/s is a socket, not a plain file");
}

}  // namespace
}  // namespace nimbrel

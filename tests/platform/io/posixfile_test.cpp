/*
 * Tests how PosixFile opens, positions and closes files, and how FileInputStream and toNativePath
 * find files on disk, all inside a scratch directory held by the fixture. The creation test runs a
 * table of open modes against existing and missing files and checks both the open result and the
 * file left behind. The other tests check seek and size arithmetic and the errors after close.
 * They also check case-insensitive lookup of backslash paths, and that FIFOs, directories and
 * device files are refused without blocking.
 */
#include "platform/io/fileinputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/nativepath.h"
#include "platform/io/posixfile.h"
#include "support/scratchdir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kelp::io::PosixFile;

// gtest builds a fresh fixture for each test, so each test gets its own ScratchDir member.
class PosixFileTest : public ::testing::Test {
protected:
    quaven::test::ScratchDir dir;
};

TEST_F(PosixFileTest, CreationRules) {
    struct Case {
        unsigned mode;
        bool fileExists;
        bool opens;
        const char* contentAfter; // nullptr: the file does not exist afterwards
    };
    // Each row gives the mode, whether a file holding "old" exists first, whether the open
    // succeeds, and the content afterwards. For example, 0x01 leaves an existing file as "old" but
    // fails on a missing one and creates nothing, while 0x02 opens in both cases and leaves an
    // empty file.
    const Case cases[] = {
        {0x01, true, true, "old"},  {0x01, false, false, nullptr}, {0x02, true, true, ""},
        {0x02, false, true, ""},    {0x03, false, false, nullptr}, {0x05, true, true, ""},
        {0x09, false, true, ""},    {0x09, true, true, "old"},     {0x11, false, false, nullptr},
        {0x19, true, true, "old"},  {0x16, true, true, ""},        {0x16, false, false, nullptr},
        {0x22, true, false, "old"}, {0x26, false, true, ""},       {0x0D, true, false, "old"},
        {0x1D, true, false, "old"}, {0x2D, false, false, nullptr}, {0x3D, true, false, "old"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        // Each row uses its own name (f0, f1, ...), so a file created or kept by one row cannot
        // change the starting state of the next.
        std::string name = "f" + std::to_string(n++);
        if (c.fileExists) {
            dir.write(name, "old");
        }
        PosixFile file(dir.file(name), c.mode, 4);
        EXPECT_EQ(file.isOpen(), c.opens);
        // The file is closed before the content check, so the check sees the file as the open left
        // it.
        file.close();
        if (c.contentAfter) {
            EXPECT_EQ(dir.read(name), c.contentAfter);
        } else {
            // A row with nullptr content passes only if the open did not create the file.
            EXPECT_FALSE(std::filesystem::exists(dir.path() / name));
        }
    }
}

TEST_F(PosixFileTest, AppendSeekTellSize) {
    std::string path = dir.write("a.bin", "0123456789");
    // 0x10 is passed as a raw bit next to the named flags; with kAppend the position starts at the
    // end of the ten existing bytes.
    PosixFile file(path, PosixFile::kRead | PosixFile::kWrite | 0x10 | PosixFile::kAppend, 4);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.tell(), 10);
    file.writeExact("ab", 2);
    EXPECT_EQ(file.size(), 12);
    // seek takes an offset and an origin of 0, 1 or 2 and returns the new position: 2 from the
    // start, 5 from 2 plus 3, and 11 from the 12-byte end minus 1.
    EXPECT_EQ(file.seek(2, 0), 2);
    EXPECT_EQ(file.seek(3, 1), 5);
    EXPECT_EQ(file.seek(-1, 2), 11);
    char c[2];
    // Only one byte is left after position 11, so an exact read of two is a format error rather
    // than a short result.
    EXPECT_THROW(file.readExact(c, 2), kelp::io::IOFormatException);
    file.close();
    // After close, tell, size, writeExact and readExact all throw the plain IOException.
    EXPECT_THROW(file.tell(), kelp::io::IOException);
    EXPECT_THROW(file.size(), kelp::io::IOException);
    EXPECT_THROW(file.writeExact("x", 1), kelp::io::IOException);
    EXPECT_THROW(file.readExact(c, 1), kelp::io::IOException);
}

// Paths written for a case-insensitive file system with "\" separators still open.
TEST_F(PosixFileTest, WindowsAuthoredPathsResolve) {
    dir.write("Movies/Opening/Op01.MPG", "movie");
    // The written path differs from the file on disk in letter case and uses backslashes in every
    // component after the scratch directory.
    std::string written = dir.str() + "\\movies\\OPENING\\op01.mpg";
    kelp::io::FileInputStream in(written);
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.read(), 'm');
    // toNativePath returns the spelling found on disk, so the result matches the names given to
    // dir.write.
    EXPECT_EQ(kelp::io::toNativePath(written), dir.str() + "/Movies/Opening/Op01.MPG");

    // A component that matches nothing is kept as written, so a new file gets that name.
    EXPECT_EQ(kelp::io::toNativePath(dir.str() + "\\MOVIES\\New.sav"),
              dir.str() + "/Movies/New.sav");

    // A file that appears after its directory was listed is found too.
    dir.write("Movies/Later.Dat", "x");
    EXPECT_EQ(kelp::io::toNativePath(dir.str() + "/movies/later.dat"),
              dir.str() + "/Movies/Later.Dat");

    // An exact match wins over a case-insensitive one.
    dir.write("Movies/later.dat", "y");
    EXPECT_EQ(kelp::io::toNativePath(dir.str() + "/Movies/later.dat"),
              dir.str() + "/Movies/later.dat");
    // An empty path converts to an empty path.
    EXPECT_EQ(kelp::io::toNativePath(""), "");
}

} // namespace

namespace {

TEST_F(PosixFileTest, OnlyRegularFilesOpenAndNoneWaits) {
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    // A wait on the FIFO ends the test program here.
    ::alarm(10);
    // Each of the three non-regular paths is tried with three modes through PosixFile, then once
    // through FileInputStream.
    for (const std::string& path : {fifo, dir.file("folder"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        for (unsigned mode : {kelp::io::PosixFile::kRead, kelp::io::PosixFile::kRead | 0x10u,
                              kelp::io::PosixFile::kWrite | 0x08u}) {
            // A default-constructed PosixFile is opened with open(), which reports failure by
            // returning false instead of throwing.
            kelp::io::PosixFile file;
            EXPECT_FALSE(file.open(path, mode, 4)) << mode;
        }
        kelp::io::FileInputStream stream(path);
        EXPECT_FALSE(stream.isOpen());
    }
    ::alarm(0);

    // A regular file reads as before: the descriptor is back to blocking.
    const std::string plain = dir.write("plain", "abc");
    kelp::io::PosixFile file(plain, kelp::io::PosixFile::kRead, 4);
    ASSERT_TRUE(file.isOpen());
    char buffer[4] = {};
    // read returns the count actually read: three bytes for a request of four.
    EXPECT_EQ(file.read(buffer, 4), 3u);
    EXPECT_EQ((::fcntl(file.descriptor(), F_GETFL) & O_NONBLOCK), 0);
}

} // namespace

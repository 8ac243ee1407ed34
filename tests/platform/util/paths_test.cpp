/*
 * Tests the text-only path helpers: where a file name starts, the directory and extension parts,
 * trailing separators, full paths, and making one subdirectory level. The cases show that both
 * backslash and slash count as separators, and that under code page 932 a 0x5C trailing byte of a
 * double-byte character does not. Full paths are worked out from the text and the current
 * directory, so the files named need not exist.
 */
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/resources/paths.h"
#include "support/scratchdir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(Paths, FileNamePosition) {
    struct Case {
        const char* path;
        int position;
    };
    // The name starts after the last separator or drive colon. For example, "a/b\\c" gives 4, just
    // past the backslash at index 3, and "C:name" gives 2. A bare "C:", a leading "\\\\server" and
    // "" all give 0.
    const Case cases[] = {
        {"dir\\file", 4}, {"dir\\", 4},  {"\\\\server", 0}, {"C:name", 2}, {"C:", 0},
        {"name", 0},      {"a/b\\c", 4}, {"", 0},           {"/", 1},      {"//x/y", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelp::findFileNamePosition(c.path), c.position) << c.path;
    }
    EXPECT_EQ(kelp::getFileName("dir\\file.txt"), "file.txt");
    EXPECT_EQ(kelp::getDirectoryPart("dir\\file.txt"), "dir\\");
    EXPECT_EQ(kelp::getDirectoryPart("C:name"), "C:");
}

TEST(Paths, Extensions) {
    struct Case {
        const char* path;
        const char* extension;
    };
    // Only a dot in the file-name part counts, so "a.b\\readme" has no extension. A leading dot
    // counts, as in ".hidden", and a lone trailing dot gives ".". The names "." and ".." have
    // none.
    const Case cases[] = {
        {"a\\b.c.qel5", ".qel5"}, {"a\\..", ""}, {"readme", ""},
        {"a.b\\readme", ""},      {".", ""},     {"x.", "."},
        {"d/.hidden", ".hidden"}, {"dir/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelp::getPathExtension(c.path), c.extension) << c.path;
    }
}

TEST(Paths, TrailingSeparators) {
    struct Case {
        const char* path;
        bool trailing;
        const char* removed;
    };
    // Roots such as "C:\\" and "\\" are not said to trail and stay as they are. Each removal drops
    // just one separator, so "a\\\\" becomes "a\\".
    const Case cases[] = {
        {"C:\\", false, "C:\\"}, {"\\", false, "\\"}, {"a\\", true, "a"}, {"a\\\\", true, "a\\"},
        {"?\\", false, "?\\"},   {"a/", true, "a"},   {"a", false, "a"},  {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelp::hasTrailingSeparator(c.path), c.trailing) << c.path;
        EXPECT_EQ(kelp::removeTrailingSeparator(c.path), c.removed) << c.path;
    }
}

// In code page 932 the second byte of a double-byte character may be 0x5C ("\"): such a
// character is part of the name, not a separator.
TEST(Paths, DoubleByteCharactersEndingIn5CStayWhole) {
    kelp::ScopedAcpForTesting acp(932);
    const std::string hyou = "\x95\x5C"; // a kanji whose second byte is 0x5C
    const std::string so = "\x83\x5C";   // a katakana whose second byte is 0x5C
    const std::string name = "dir\\" + hyou + so;
    // In "dir\\" followed by the two characters, the bytes at indexes 5 and 7 are 0x5C trail
    // bytes. Only the real separator at index 3 is found.
    EXPECT_EQ(kelp::findLastSeparator(name), 3);
    EXPECT_EQ(kelp::getFileName(name), hyou + so);
    EXPECT_EQ(kelp::getDirectoryPart(name), "dir\\");
    EXPECT_FALSE(kelp::hasTrailingSeparator(hyou));
    EXPECT_EQ(kelp::removeTrailingSeparator(name), name);
    EXPECT_EQ(kelp::getPathExtension("x\\a." + so), "." + so);
    EXPECT_EQ(kelp::getFullPath("/d/" + hyou), "/d/" + hyou);
    EXPECT_EQ(kelp::getFullPathDirectory("/d/" + hyou), "/d/");
}

TEST(Paths, FullPathsAreWorkedOutFromTheText) {
    std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string path;
        std::string full;
        std::string directory;
    };
    // Backslashes come out as slashes, and ".." above the root stays at the root. A trailing
    // separator is kept, and the directory part always ends with '/'.
    const Case cases[] = {
        {"/x/./y/../z.vek", "/x/z.vek", "/x/"},
        {"\\x\\y\\", "/x/y/", "/x/y/"},
        {"/../..", "/", "/"},
        {"missing\\sub\\file.bin", cwd + "/missing/sub/file.bin", cwd + "/missing/sub/"},
        {"./a/../b", cwd + "/b", cwd + "/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelp::getFullPath(c.path), c.full) << c.path;
        EXPECT_EQ(kelp::getFullPathDirectory(c.path), c.directory) << c.path;
    }
    // A path longer than the length limit yields "" rather than a truncated path.
    EXPECT_EQ(kelp::getFullPath("/" + std::string(5000, 'a')), "") << "longer than a path may be";
}

TEST(Paths, EnsureSubdirectoryMakesOneLevel) {
    quaven::test::ScratchDir dir;
    std::string made = kelp::ensureSubdirectory(dir.str() + "/", "Level");
    EXPECT_EQ(made, dir.str() + "/Level");
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(kelp::ensureSubdirectory(dir.str(), "Level"), made) << "an existing level is fine";

    // Empty names, "." and "..", and any name holding a separator are refused, so the call makes
    // exactly one level under the base.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_EQ(kelp::ensureSubdirectory(dir.str(), bad), "") << bad;
    }
    EXPECT_EQ(kelp::ensureSubdirectory("", "x"), "");
    // The base must already exist, because missing parents are not made.
    EXPECT_EQ(kelp::ensureSubdirectory(dir.str() + "/no/such", "x"), "") << "only one level";
    dir.write("file", "f");
    EXPECT_EQ(kelp::ensureSubdirectory(dir.str(), "file"), "") << "a file is not a directory";
    EXPECT_TRUE(kelp::isExistingDirectory(dir.str()));
    EXPECT_FALSE(kelp::isExistingDirectory(dir.file("file")));
}

} // namespace

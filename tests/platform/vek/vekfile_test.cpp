/*
 * Builds a small archive with the fixture writer in a scratch directory and checks how entries are
 * found and read. VekFile resolves in-archive paths to a file, offset and size, both for entries
 * stored inside the archive and for external entries that point at files beside it.
 * VekArchiveCache opens archives keyed by their normalised full path, with letter case kept, and
 * hands out independent entry streams. The error tests compare the thrown messages, converted to
 * UTF-8, against the expected Japanese text.
 */
#include "fixtures/vekwriter.h"
#include "platform/vek/vekarchivecache.h"
#include "platform/vek/vekfile.h"
#include "support/scratchdir.h"
#include "vektestsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace quaven::fixtures;
using vektest::errorOf;

// Reads through a 7-byte buffer until read returns 0, so a 300-byte entry takes 42 full reads and
// one of 6 bytes, which tests that the stream stops exactly at the entry's end.
std::string readAll(kelp::io::InputStream& in) {
    std::string out;
    char buffer[7];
    while (std::uint32_t n = in.read(buffer, sizeof buffer)) {
        out.append(buffer, n);
    }
    return out;
}

// Bytes step by 13 from the seed and wrap within a char, so neighbouring bytes differ and a wrong
// offset or length shows up in the comparison.
std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>(seed + i * 13);
    }
    return s;
}

class VekArchive : public ::testing::Test {
protected:
    void SetUp() override {
        opening = pattern(300, 'o');
        side = pattern(200, 's');
        // The archive holds a directory with a 300-byte and an empty entry, and three external
        // entries. One points into side.bin at offset 16 for 100 bytes, one names a file that is
        // never written, and one has a backslash path that reaches sub/side.bin at offset 1 for 2
        // bytes.
        VekWriter writer = makeVekArchive({
            VekNode::directory("movies",
                               {VekNode::file("op.mpg", opening), VekNode::file("empty.mpg", "")}),
            VekNode::external("ext.mpg", "side.bin", 16, 100),
            VekNode::external("far.mpg", "missing.bin", 0, 10),
            VekNode::external("deep.mpg", "sub\\side.bin", 1, 2),
        });
        archivePath = dir.write("game.vek", writer.build());
        dir.write("side.bin", side);
        dir.write("sub/side.bin", "xyz");
    }

    quaven::test::ScratchDir dir;
    std::string archivePath;
    std::string opening;
    std::string side;
};

TEST_F(VekArchive, LocatesEntriesInNestedCollections) {
    vek::VekFile file;
    file.open(archivePath);
    // All collections are read while the file is open; locate still works after closeFile because
    // nothing more needs the file.
    file.loadAllCollections();
    file.closeFile();

    auto op = file.locate("/movies/op.mpg");
    EXPECT_EQ(op.path, archivePath);
    EXPECT_EQ(op.size, 300u);
    EXPECT_EQ(dir.read("game.vek").substr(op.offset, op.size), opening);
    // Slash and backslash are interchangeable as separators, even mixed in one path.
    for (const char* spelling : {"\\movies/op.mpg", "\\movies\\op.mpg", "/movies\\op.mpg"}) {
        auto other = file.locate(spelling);
        EXPECT_EQ(other.path, op.path) << spelling;
        EXPECT_EQ(other.offset, op.offset) << spelling;
        EXPECT_EQ(other.size, op.size) << spelling;
    }

    auto ext = file.locate("/ext.mpg");
    // An external entry resolves against the archive's directory, and its offset and size come
    // from the entry's properties, not from the archive.
    EXPECT_EQ(ext.path, dir.str() + "/side.bin");
    EXPECT_EQ(ext.offset, 16u);
    EXPECT_EQ(ext.size, 100u);
    EXPECT_EQ(file.directory(), dir.str() + "/");
    EXPECT_EQ(file.fullPath(), archivePath);
}

TEST_F(VekArchive, InArchivePathErrors) {
    vek::VekFile file;
    file.open(archivePath);
    struct Case {
        std::string path;
        std::string error;
    };
    // Covers, in order: the empty path, a missing leading separator, names ending in a separator,
    // doubled separators, a directory with no contents, absent names, case that differs from the
    // stored name, a file used as a directory, a control byte and a non-ASCII byte.
    const Case cases[] = {
        {"", "アーカイブ内パス指定が空です。"},
        {"movies/op.mpg", "アーカイブ内パス指定は必ず/や\\で始まらなければなりません。"},
        {"/", "リソース名'/'が無効です。"},
        {"/movies/", "リソース名'/movies/'が無効です。"},
        {"//movies", "アーカイブ内パス指定'//movies'が無効です。"},
        {"/movies//op.mpg", "アーカイブ内パス指定'/movies//op.mpg'が無効です。"},
        {"/movies", "内容が取得できないリソース'/movies'が指定されました。"},
        {"/nothing", "リソース'/nothing'が見つかりません。"},
        {"/movies/OP.MPG", "リソース'/movies/OP.MPG'が見つかりません。"},
        {"/ext.mpg/x", "アーカイブ内パス指定'/ext.mpg/x'が無効です。"},
        {"/mo\x01vies", "パス名に使用できない文字が含まれています。"},
        {"/movies/\x82\xA0.mpg", "パス名に使用できない文字が含まれています。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { file.locate(c.path); }), c.error) << c.path;
    }
}

TEST_F(VekArchive, EntryStreamsThroughTheCache) {
    vek::VekArchiveCache cache;
    auto stream = cache.openEntryStream(archivePath, "/movies/op.mpg");
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAll(*stream), opening) << "exactly the entry, although the file goes on";
    EXPECT_EQ(stream->read(), -1);

    auto empty = cache.openEntryStream(archivePath, "\\movies\\empty.mpg");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->read(), -1);

    auto ext = cache.openEntryStream(archivePath, "/ext.mpg");
    ASSERT_TRUE(ext);
    EXPECT_EQ(readAll(*ext), side.substr(16, 100));
    auto deep = cache.openEntryStream(archivePath, "/deep.mpg");
    ASSERT_TRUE(deep);
    EXPECT_EQ(readAll(*deep), "yz");

    // locateEntry still finds far.mpg; only opening its missing file fails, so the two calls
    // disagree here.
    EXPECT_FALSE(cache.openEntryStream(archivePath, "/far.mpg")) << "its file is missing";
    EXPECT_FALSE(cache.locateEntry(archivePath, "/far.mpg").empty());
    EXPECT_FALSE(cache.openEntryStream(archivePath, "/movies/none.mpg"));
    EXPECT_TRUE(cache.locateEntry(archivePath, "/").empty());
    EXPECT_EQ(cache.size(), 1u);

    // Two entry streams are independent of each other.
    auto a = cache.openEntryStream(archivePath, "/movies/op.mpg");
    auto b = cache.openEntryStream(archivePath, "/movies/op.mpg");
    // a has read one byte while b reads the whole entry, and a then continues at its own second
    // byte.
    EXPECT_EQ(a->read(), static_cast<std::uint8_t>(opening[0]));
    EXPECT_EQ(readAll(*b), opening);
    EXPECT_EQ(a->read(), static_cast<std::uint8_t>(opening[1]));
}

TEST_F(VekArchive, CacheKeysOnTheFullPath) {
    vek::VekArchiveCache cache;
    auto first = cache.getArchive(archivePath);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isOpen()) << "the cache keeps no file handle";
    // Backslashes, '..' and '.' are normalised away before the path is used as the key, so this
    // reaches the same object.
    auto second = cache.getArchive(dir.str() + "\\sub\\..\\.\\game.vek");
    EXPECT_EQ(first, second);

    std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(dir.file("sub").c_str()), 0);
    // A relative path is resolved against the current directory at the call, so the directory is
    // restored right after.
    auto relative = cache.getArchive("..\\game.vek");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(first, relative);
    EXPECT_EQ(cache.size(), 1u);

    // Letter case makes another key, although the file is found either way.
    auto upper = cache.getArchive(dir.str() + "/GAME.VEK");
    ASSERT_TRUE(upper);
    EXPECT_NE(first, upper);
    EXPECT_EQ(cache.size(), 2u);

    vek::VekArchiveCache fresh;
    for (int i = 0; i < 2; ++i) {
        // Run twice to show that a failed open is not stored: the cache stays empty.
        EXPECT_FALSE(fresh.getArchive(dir.file("missing.vek")));
        EXPECT_TRUE(fresh.locateEntry(dir.file("missing.vek"), "/movies/op.mpg").empty());
        EXPECT_FALSE(fresh.openEntryStream(dir.file("missing.vek"), "/movies/op.mpg"));
    }
    EXPECT_FALSE(fresh.getArchive(""));
    EXPECT_EQ(fresh.size(), 0u);

    // A failed archive is tried again and enters once it reads.
    std::string late = dir.file("late.vek");
    EXPECT_FALSE(fresh.getArchive(late));
    std::filesystem::copy_file(archivePath, late);
    EXPECT_TRUE(fresh.getArchive(late));
    EXPECT_EQ(fresh.size(), 1u);
}

// An external entry is only found with all three of its properties and a path that stays
// in the archive's directory.
TEST_F(VekArchive, ExternalEntriesStayBesideTheArchive) {
    dir.write("inner/secret.bin", "secret");
    VekCollection root;
    auto add = [&](VekChild child) { root.children.push_back(std::move(child)); };
    add(VekChild::external("ok", "inner/secret.bin", 0, 6));
    add(VekChild::external("dot", "./inner/./secret.bin", 0, 6));
    add(VekChild::external("up", "../secret.bin", 0, 6));
    add(VekChild::external("upinside", "inner/../../secret.bin", 0, 6));
    add(VekChild::external("back", "inner\\..\\..\\secret.bin", 0, 6));
    add(VekChild::external("absolute", "/etc/passwd", 0, 6));
    add(VekChild::external("backabsolute", "\\etc\\passwd", 0, 6));
    add(VekChild::external("drive", "C:\\x.bin", 0, 6));
    add(VekChild::external("empty", "", 0, 6));
    VekChild noSize = VekChild::external("nosize", "inner/secret.bin", 0, 6);
    // Dropping the last property removes the size. Erasing the third removes the path. Replacing
    // the fourth with an int32 property named EXTF-OFF gives it a type the reader does not accept.
    noSize.properties.pop_back();
    add(noSize);
    VekChild noPath = VekChild::external("nopath", "inner/secret.bin", 0, 6);
    noPath.properties.erase(noPath.properties.begin() + 2);
    add(noPath);
    VekChild wrongType = VekChild::external("wrongtype", "inner/secret.bin", 0, 6);
    wrongType.properties[3] = VekProperty::int32("EXTF-OFF", 0);
    add(wrongType);
    // The stored path is 25 bytes: 'inner/secret.bin', a zero byte, then '/../../x'; only the part
    // before the zero is used.
    add(VekChild::external("zero", std::string("inner/secret.bin\0/../../x", 25), 0, 6));

    VekWriter writer;
    writer.rootId = writer.addCollection(root);
    std::string path = dir.write("ext.vek", writer.build());
    vek::VekFile file;
    file.open(path);
    EXPECT_EQ(file.locate("/ok").path, dir.str() + "/inner/secret.bin");
    EXPECT_EQ(file.locate("/dot").size, 6u);
    EXPECT_EQ(file.locate("/zero").path, dir.str() + "/inner/secret.bin")
        << "the path ends at its first zero byte";
    // Each of these leaves the archive's directory, is absolute, has a drive, is empty, or lacks
    // or mistypes a property. All of them report the entry as not found rather than as invalid.
    for (const char* name : {"/up", "/upinside", "/back", "/absolute", "/backabsolute", "/drive",
                             "/empty", "/nosize", "/nopath", "/wrongtype"}) {
        EXPECT_EQ(errorOf([&] { file.locate(name); }),
                  std::string("リソース'") + name + "'が見つかりません。");
    }
}

TEST_F(VekArchive, OpenFailures) {
    vek::VekFile file;
    EXPECT_EQ(errorOf([&] { file.open(""); }), "ファイル名が空です。");
    EXPECT_EQ(errorOf([&] { file.open(dir.file("missing.vek")); }),
              "アーカイブファイルが開けませんでした。");
    EXPECT_EQ(errorOf([&] { file.open(dir.str()); }), "アーカイブファイルが開けませんでした。");
    EXPECT_EQ(errorOf([&] { file.loadAllCollections(); }),
              "ルートコレクションが読み込まれていません。");
    EXPECT_FALSE(file.isOpen());

    file.open(archivePath);
    EXPECT_TRUE(file.isOpen());
    file.open(dir.file("missing.vek")); // already open: nothing happens
    file.closeFile();
    EXPECT_EQ(errorOf([&] { file.loadAllCollections(); }),
              "開いていないストリームから読み込もうとしました。")
        << "the sub-collections were not read before the file was closed";
}

} // namespace

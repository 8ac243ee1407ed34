/*
 * Feeds hand-built malformed archives to the archive reader and checks the exact error text for
 * each. Each case builds its bytes lazily, either by editing the well-formed base archive or by
 * supplying its own root collection; "<no error>" marks the cases that must load. A failing
 * archive must also leave the archive cache empty. Further tests check loops found during lazy
 * path lookup and the parts of a file that are tolerated but not interpreted.
 */
#include "fixtures/vekwriter.h"
#include "platform/vek/vekarchivecache.h"
#include "platform/vek/vekfile.h"
#include "support/scratchdir.h"
#include "vektestsupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using vektest::errorOf;

// root {"a": data, "sub": {"b": data}}; blocks: 0 header, 1 "a", 2 "b", 3 sub, 4 root.
VekWriter baseArchive() {
    return makeVekArchive(
        {VekNode::file("a", "AAAA"), VekNode::directory("sub", {VekNode::file("b", "BBBBBB")})});
}

// An archive whose root collection is the given one.
VekWriter withRoot(VekCollection root) {
    // The root collection sits alongside one data block.
    VekWriter writer;
    writer.addData("data");
    writer.rootId = writer.addCollection(root);
    return writer;
}

VekCollection oneChild(VekChild child) {
    VekCollection c;
    c.children.push_back(std::move(child));
    return c;
}

// A chain of collections, each holding the next one, depth levels below the root.
VekWriter chain(int depth) {
    VekWriter writer;
    for (int i = 1; i <= depth + 1; ++i) {
        VekCollection c;
        if (i <= depth) {
            c.children.push_back(VekChild::collection("n", i + 1));
        }
        writer.addCollection(c, static_cast<std::uint32_t>(i));
    }
    writer.rootId = 1;
    return writer;
}

// A case pairs a name with a bytes builder, which runs only when the test calls it, and the whole
// expected error text.
struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::string error;
};

// The expected error texts are compared whole against what the reader reports.
const std::string kIdentifier = "ファイルヘッダーの識別子が合っていません。";
const std::string kVersion = "ファイルヘッダーのバージョンが合っていません。";
const std::string kCount = "ファイル内のブロック数が正しくありません。";
const std::string kBlock = "ブロックの読み込み・登録に失敗しました。";
const std::string kEnd = "全ブロック末尾位置が合っていません。";
const std::string kRead = "ファイルの読み込みに失敗しました。";
const std::string kTable = "ブロック割り当てテーブルの読み込みに失敗しました。";
const std::string kCollectionBlock = "コレクションデータのブロック情報を取得できませんでした。";
const std::string kName = "プロパティ名の位置が正しくありません。";
const std::string kChild = "読み込んだ子要素をコレクションへ追加できませんでした。";
const std::string kChildren = "コレクション内の子要素数が大きすぎます。";
const std::string kProperties = "プロパティ数が多すぎます。";
const std::string kCollection = "コレクションの読み取りに失敗しました。";
const std::string kUnbound = "ブロックと関連づけられていないコレクションが見つかりました。";

std::vector<Case> cases() {
    // The returned lambda holds its own copy of f, so it stays valid after cases() returns, and it
    // edits a fresh base archive on every call.
    auto edit = [](std::function<void(VekWriter&)> f) {
        return [f] {
            VekWriter w = baseArchive();
            f(w);
            return w.build();
        };
    };
    auto root = [](std::function<VekCollection()> f) {
        return [f] { return withRoot(f()).build(); };
    };
    // Cases on one line change a single header field, table entry or length, or cut the file
    // short.
    return {
        {"well formed", [] { return baseArchive().build(); }, "<no error>"},
        {"magic in lower case", edit([](VekWriter& w) { w.magic = "vek "; }), kIdentifier},
        {"magic without blank", edit([](VekWriter& w) { w.magic = std::string("VEK\0", 4); }),
         kIdentifier},
        {"revision 1", edit([](VekWriter& w) { w.revision = 1; }), kVersion},
        {"version 2", edit([](VekWriter& w) { w.version = 2; }), kVersion},
        {"empty file", [] { return std::string(); }, kRead},
        {"three bytes", [] { return std::string("VEK"); }, kRead},
        {"header only", [] { return baseArchive().build().substr(0, 28); }, kTable},
        {"table past the end", edit([](VekWriter& w) { w.tableOffset = 1ull << 40; }), kTable},
        {"one block", edit([](VekWriter& w) {
             // A block count of 1 with no table entries fails the count check.
             w.blockCount = 1;
             w.tableEntries = 0;
         }),
         kCount},
        {"16,777,216 blocks", edit([](VekWriter& w) {
             // 16,777,216 blocks fail the count check, while 16,777,215 pass it and fail only when
             // the missing table entries are read.
             w.blockCount = 16777216;
             w.tableEntries = 0;
         }),
         kCount},
        {"16,777,215 blocks listed, five there",
         edit([](VekWriter& w) { w.blockCount = 16777215; }), kRead},
        {"gap after a block", edit([](VekWriter& w) { w.blocks[1].size = 3; }), kBlock},
        {"overlap", edit([](VekWriter& w) { w.blocks[2].offset = 30; }), kBlock},
        {"first block not at 0", edit([](VekWriter& w) { w.blocks[0].offset = 1; }), kBlock},
        {"duplicate id", edit([](VekWriter& w) { w.blocks[2].storedId = w.blocks[1].id; }), kBlock},
        {"id 0x1000000", edit([](VekWriter& w) { w.blocks[1].storedId = 0x1000000; }), kBlock},
        {"size past the greatest end",
         edit([](VekWriter& w) { w.blocks[4].size = 0xFFFFFFFFFFFFFFF0ull; }), kBlock},
        {"stored end one more",
         edit([](VekWriter& w) { w.blocksEnd = w.build().size() - (12 + 5 * 20) + 1; }), kEnd},
        {"table one byte short",
         [] {
             // Dropping the archive's last byte must fail as a read error.
             std::string b = baseArchive().build();
             return b.substr(0, b.size() - 1);
         },
         kRead},
        {"root block without id", edit([](VekWriter& w) { w.blocks[4].storedId = 0xFFFFFFFFu; }),
         kCollectionBlock},
        {"root id unknown", edit([](VekWriter& w) { w.rootId = 999; }), kCollectionBlock},
        {"name length 128", root([] {
             // A 128-byte property name is rejected, while 127 bytes load even when the name ends
             // exactly at the name table's end.
             VekChild c = VekChild::data("x", 1);
             c.properties.push_back(VekProperty::text(std::string(128, 'n'), "v"));
             return oneChild(c);
         }),
         kName},
        {"name length 127 ending at the table end", root([] {
             VekChild c = VekChild::data("x", 1);
             c.properties.push_back(VekProperty::text(std::string(127, 'n'), "v"));
             return oneChild(c);
         }),
         "<no error>"},
        {"name length 0", root([] {
             VekChild c = VekChild::data("x", 1);
             c.properties.push_back(VekProperty::text("", "v"));
             return oneChild(c);
         }),
         kName},
        {"name offset at the table end", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             // An offset equal to the table length points just past the last name.
             c.children[0].properties[0].nameOffset = 9; // the table "\4NAME\3BID" has 9 bytes
             return c;
         }),
         kName},
        {"name running past the table end", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             // The literal is split so that the escape \x09 does not absorb the B. "\x04NAME"
             // fills offsets 0 to 4, so offset 5 is the second entry, whose length byte claims 9
             // bytes where only 3 follow.
             c.nameTable = std::string("\x04NAME\x09"
                                       "BID",
                                       9);
             c.children[0].properties[1].nameOffset = 5;
             return c;
         }),
         kName},
        {"name table length 0xFFFFFFF0", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             // A huge name table length must fail as a read error.
             c.nameTableLength = 0xFFFFFFF0u;
             return c;
         }),
         kRead},
        {"value length 0xFFFFFFFF", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             c.children[0].properties[0].valueLength = 0xFFFFFFFFu;
             return c;
         }),
         kRead},
        {"1,048,576 children", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             // 0x100000 is 1,048,576 children, a count the reader rejects.
             c.childCount = 0x100000;
             return c;
         }),
         kChildren},
        {"1,024 properties", root([] {
             VekCollection c = oneChild(VekChild::data("x", 1));
             c.children[0].propertyCount = 1024;
             return c;
         }),
         kProperties},
        {"duplicate child names", root([] {
             // Two children named "x" in one collection are rejected.
             VekCollection c = oneChild(VekChild::data("x", 1));
             c.children.push_back(VekChild::data("x", 1));
             return c;
         }),
         kChild},
        {"child without a name", root([] {
             VekChild child;
             child.properties.push_back(VekProperty::int32("BID", 1));
             return oneChild(child);
         }),
         kChild},
        {"name that is a number", root([] {
             VekChild child = VekChild::data("x", 1);
             // NAME stored as a number is rejected.
             child.properties[0] = VekProperty::int32("NAME", 7);
             return oneChild(child);
         }),
         kChild},
        {"content type 3", root([] {
             VekChild child = VekChild::data("x", 1);
             child.properties.push_back(VekProperty::int32("CTYPE", 3));
             return oneChild(child);
         }),
         kChild},
        {"data without a block id", root([] {
             VekChild child;
             child.properties.push_back(VekProperty::text("NAME", "x"));
             return oneChild(child);
         }),
         kChild},
        {"sub-collection without a block id", root([] {
             VekChild child;
             child.properties.push_back(VekProperty::text("NAME", "x"));
             // Per the case name, CTYPE 1 marks a sub-collection; without a block id it is
             // rejected.
             child.properties.push_back(VekProperty::int32("CTYPE", 1));
             return oneChild(child);
         }),
         kChild},
        {"sub-collection with block id -1",
         root([] { return oneChild(VekChild::collection("x", -1)); }), kUnbound},
        {"sub-collection in an unknown block",
         root([] { return oneChild(VekChild::collection("x", 77)); }), kCollectionBlock},
        {"sub-collection that is itself",
         [] {
             VekWriter w;
             // Collection 10 holds itself under "again", and the root (11) reaches it through
             // "sub".
             w.addCollection(oneChild(VekChild::collection("again", 10)), 10);
             w.rootId = w.addCollection(oneChild(VekChild::collection("sub", 10)), 11);
             return w.build();
         },
         kCollection},
        {"sub-collection that is the root",
         [] {
             VekWriter w;
             // Collection 10 points back up to the root, 11.
             w.addCollection(oneChild(VekChild::collection("up", 11)), 10);
             w.rootId = w.addCollection(oneChild(VekChild::collection("sub", 10)), 11);
             return w.build();
         },
         kCollection},
        {"root that holds itself",
         [] {
             VekWriter w;
             w.rootId = w.addCollection(oneChild(VekChild::collection("me", 5)), 5);
             return w.build();
         },
         kCollection},
        {"one collection in two places",
         [] {
             // Collection 10 is reached by two names. Sharing is rejected too, not only cycles.
             VekWriter w;
             w.addCollection(VekCollection{}, 10);
             VekCollection r = oneChild(VekChild::collection("one", 10));
             r.children.push_back(VekChild::collection("two", 10));
             w.rootId = w.addCollection(r, 11);
             return w.build();
         },
         kCollection},
        {"256 levels", [] { return chain(256).build(); }, "<no error>"},
        {"257 levels", [] { return chain(257).build(); }, kCollection},
        {"100,000 levels", [] { return chain(100000).build(); }, kCollection},
        {"sub-collection in a data block",
         [] {
             VekWriter w;
             // A sub-collection names a block of 0xFF bytes, which fails to read as a collection.
             std::uint32_t data = w.addData(std::string(8, '\xFF'));
             w.rootId = w.addCollection(
                 oneChild(VekChild::collection("x", static_cast<std::int32_t>(data))));
             return w.build();
         },
         kRead},
    };
}

TEST(VekMalformed, EachFailsWithItsText) {
    quaven::test::ScratchDir dir;
    int n = 0;
    for (const auto& c : cases()) {
        // Each case gets its own file, case0.vek, case1.vek and so on, and errorOf returns the
        // text of any error thrown while opening and loading.
        std::string path = dir.write("case" + std::to_string(n++) + ".vek", c.bytes());
        vek::VekFile file;
        EXPECT_EQ(errorOf([&] {
                      file.open(path);
                      file.loadAllCollections();
                  }),
                  c.error)
            << c.name;
        // A failed archive yields no archive and no entry, and nothing is kept in the cache.
        if (c.error != "<no error>") {
            vek::VekArchiveCache cache;
            EXPECT_FALSE(cache.getArchive(path)) << c.name;
            EXPECT_TRUE(cache.locateEntry(path, "/a").empty()) << c.name;
            EXPECT_EQ(cache.size(), 0u) << c.name;
        }
    }
}

// The loops in a directory are found on the way to an entry too, when the directory is read
// lazily.
TEST(VekMalformed, LoopsFoundWhileResolving) {
    quaven::test::ScratchDir dir;
    VekWriter w;
    w.addCollection(oneChild(VekChild::collection("again", 10)), 10);
    w.rootId = w.addCollection(oneChild(VekChild::collection("sub", 10)), 11);
    std::string path = dir.write("loop.vek", w.build());
    vek::VekFile file;
    file.open(path);
    // A lazy lookup through "again" hits the self-holding collection, and more repeats of it give
    // the same error.
    EXPECT_EQ(errorOf([&] { file.locate("/sub/again/x"); }), kCollection);
    EXPECT_EQ(errorOf([&] { file.locate("/sub/again/again/again/x"); }), kCollection);
}

// An extra block without an id and arbitrary header words still load. The table then holds 6
// blocks, no block is found under 0xFFFFFFFF, and the table is not marked modified.
TEST(VekMalformed, UnusedIdlessBlocksAndUninterpretedWords) {
    quaven::test::ScratchDir dir;
    VekWriter w = baseArchive();
    w.headerWord16 = 0xDEADBEEF;
    w.headerWord20 = 7;
    w.addBlock("padding", std::nullopt);
    std::string path = dir.write("ok.vek", w.build());
    vek::VekFile file;
    file.open(path);
    file.loadAllCollections();
    EXPECT_EQ(file.headerWord16(), 0xDEADBEEFu);
    EXPECT_EQ(file.table()->blocks().size(), 6u);
    EXPECT_EQ(file.table()->findBlock(0xFFFFFFFFu), nullptr);
    EXPECT_FALSE(file.table()->modified());
    // Entry b was written as "BBBBBB", so its size is 6.
    EXPECT_EQ(file.locate("/sub/b").size, 6u);
}

} // namespace

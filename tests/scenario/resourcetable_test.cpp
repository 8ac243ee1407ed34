/*
 * Tests QelReader's resource table. SetUp loads a four-entry table whose first and third entries
 * are both named "bg". The file's option code page is 932 while the system code page is 65001, so
 * paths are converted when they are asked for. The tests cover index and name lookups, read-check
 * marking, typed properties, and saving references by name and finding them again after the table
 * changes.
 */
#include "fixtures/qel5writer.h"
#include "platform/text/acpoverride.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/qelreader.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using nov::QelReader;
using R = ResourceTableBuilder;

// Records in a vector each index the reader marks; at() throws on an index past the vector.
class BitsReadCheck : public nov::ResourceReadCheckSet {
public:
    explicit BitsReadCheck(std::size_t size) : bits(size, false) {}
    std::size_t size() const override { return bits.size(); }
    void mark(std::size_t index) override { bits.at(index) = true; }
    std::vector<bool> bits;
};

class ResourceTableTest : public testing::Test {
protected:
    void SetUp() override {
        ResourceTableBuilder table;
        table.entry("bg", "image", "file-sgf", {{"path", R::Value::of("img\\bg.sgf")}});
        table.entry("se", "audio", "file-war",
                    {{"path", R::Value::of("snd\\\x83\x65.war")}, {"arc-index", R::Value::of(3)}});
        // The third entry reuses the name "bg" and gives "path" an integer.
        table.entry("bg", "image", "file-iar", {{"path", R::Value::of(7)}});
        table.entry("mv", "video", "file-vek",
                    {{"arc-path", R::Value::of("movie/op")}, {"arc-index", R::Value::of("x")}});
        // A failed load stops the test in SetUp.
        ASSERT_TRUE(load(table));
    }
    bool load(const ResourceTableBuilder& table) {
        return reader_.read(
            Qel5Writer().charChunk(932, 0, 0).res2(table).ends().writeFile(dir_.file("r.qel5")));
    }

    kelp::ScopedAcpForTesting acp_{65001};
    quaven::test::ScratchDir dir_;
    QelReader reader_;
};

TEST_F(ResourceTableTest, LookupsAndMarks) {
    BitsReadCheck check(3); // smaller than the table: later entries are not marked
    reader_.attachReadCheckSet(&check);
    // Out-of-range indexes return null and mark nothing.
    EXPECT_EQ(reader_.getResource(-1), nullptr);
    EXPECT_EQ(reader_.getResource(4), nullptr);
    EXPECT_EQ(check.bits, (std::vector<bool>{false, false, false}));
    ASSERT_NE(reader_.getResource(2), nullptr);
    EXPECT_EQ(check.bits, (std::vector<bool>{false, false, true}));
    ASSERT_NE(reader_.getResource(3), nullptr);
    EXPECT_EQ(reader_.getResourceName(1), "se");
    EXPECT_EQ(reader_.getResourceName(9), "");
    EXPECT_FALSE(check.bits[1]); // asking for a name marks nothing

    EXPECT_EQ(reader_.findResource("bg"), 0); // the first of two entries named alike
    EXPECT_EQ(reader_.findResource("mv"), 3);
    EXPECT_EQ(reader_.findResource("zz"), -1);
    EXPECT_EQ(reader_.findResource(""), -1);
}

TEST_F(ResourceTableTest, EntryProperties) {
    const nov::ResourceEntry* bg = reader_.getResource(0);
    ASSERT_NE(bg, nullptr);
    // The comparison covers the whole key, so a prefix such as "imag" does not match.
    EXPECT_TRUE(nov::equalsLengthPrefixed(bg->typeKey, "image"));
    EXPECT_FALSE(nov::equalsLengthPrefixed(bg->typeKey, "imag"));
    EXPECT_TRUE(nov::equalsLengthPrefixed(bg->storageKey, "file-sgf"));
    EXPECT_EQ(reader_.getResourcePath(*bg), "img\\bg.sgf");
    EXPECT_EQ(reader_.getResourceFullPath(*bg), dir_.str() + "/img\\bg.sgf");
    EXPECT_EQ(bg->getFilePath(reader_, "none"), dir_.str() + "/img\\bg.sgf");
    // bg has no "arc-index", so -1.
    EXPECT_EQ(nov::getArcIndex(*bg), -1);

    // The path is converted from the option code page when it is asked for.
    const nov::ResourceEntry* se = reader_.getResource(1);
    EXPECT_EQ(reader_.getResourcePath(*se), "snd\\\xE3\x83\x86.war");
    EXPECT_EQ(nov::getArcIndex(*se), 3);
    // "arc-index" holds an integer, so the string lookup finds none.
    EXPECT_EQ(se->getStringAttribute("arc-index"), std::nullopt);

    // An integer "path" is no path.
    const nov::ResourceEntry* second = reader_.getResource(2);
    EXPECT_EQ(reader_.getResourcePath(*second), std::nullopt);
    EXPECT_EQ(reader_.getResourceFullPath(*second), std::nullopt);
    // With no usable path, getFilePath returns the given fallback.
    EXPECT_EQ(second->getFilePath(reader_, "none"), "none");

    const nov::ResourceEntry* mv = reader_.getResource(3);
    EXPECT_EQ(mv->getArchivePath("default"), "movie/op");
    // bg has no "arc-path", so the default comes back.
    EXPECT_EQ(bg->getArchivePath("default"), "default");
    EXPECT_EQ(nov::getArcIndex(*mv), -1); // a string "arc-index"
}

TEST_F(ResourceTableTest, SavedReferencesAreNames) {
    kelp::io::ByteArrayOutputStream out;
    // Index -1 is written as four zero bytes, and the out-of-range index 4 is written the same
    // way.
    reader_.writeResourceRef(out, -1);
    EXPECT_EQ(std::string(out.view()), std::string(4, '\0'));
    reader_.writeResourceRef(out, 1);
    reader_.writeResourceRef(out, 3);
    reader_.writeResourceRef(out, 4);
    std::string saved(out.view());
    // Valid indexes are written as their length-prefixed names.
    EXPECT_EQ(saved, u32(0) + sized("se") + sized("mv") + u32(0));

    {
        kelp::io::MemoryInputStream in(saved.data(), saved.size());
        EXPECT_EQ(reader_.readResourceRef(in), -1);
        EXPECT_EQ(reader_.readResourceRef(in), 1);
        EXPECT_EQ(reader_.readResourceRef(in), 3);
    }

    // After a recompile "se" moved and "mv" is gone.
    ResourceTableBuilder table;
    table.entry("new", "image", "file-sgf").entry("se", "audio", "file-wav");
    ASSERT_TRUE(load(table));
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    EXPECT_EQ(reader_.readResourceRef(in), -1);
    EXPECT_EQ(reader_.readResourceRef(in), 1);
    // "mv" no longer exists, so reading it throws.
    EXPECT_THROW(reader_.readResourceRef(in), kelp::io::IOFormatException);

    // A name length of 1048577 exceeds the limit and throws before the single byte after it is
    // read.
    std::string tooLong = u32(1048577) + "x";
    kelp::io::MemoryInputStream longIn(tooLong.data(), tooLong.size());
    EXPECT_THROW(reader_.readResourceRef(longIn), kelp::io::IOFormatException);
}

} // namespace

/*
 * Tests the scenario file reader end to end. Each test builds a file with the Qel5Writer fixture,
 * writes it into a scratch directory, reads it through QelReader, and then checks the accessors or
 * the failed result. The fixture keeps one reader for the whole test, so each read replaces what
 * the earlier read loaded. path_ keeps the last file written, which lets the reload tests
 * overwrite that same file. A system code page override and a log capture live for each test, so
 * option text conversion gives the same bytes every run and failures can be checked for logged
 * boxes.
 */
#include "fixtures/qel5writer.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "scenario/vm/type.h"
#include "scenario/vm/typemanager.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace quaven::fixtures;
using nov::QelReader;

// Fixture shared by the reader tests; the helpers return the reader's own success flag, so a test
// can expect either result.
class QelReaderTest : public testing::Test {
protected:
    // Writes the file and reads it into a new reader.
    bool read(const Qel5Writer& writer, const std::string& name = "s.qel5") {
        // path_ takes whatever writeFile returns, and reader_.read uses that same path, so a later
        // reload sees this file.
        path_ = writer.writeFile(dir_.file(name));
        return reader_.read(path_);
    }
    // Bypasses the writer so a test can feed exact bytes, such as empty, cut or corrupted files.
    bool readBytes(const std::string& bytes) {
        path_ = dir_.write("raw.qel5", bytes);
        return reader_.read(path_);
    }

    // Captures log output for the test's lifetime so a test can assert that no boxes were
    // recorded.
    quaven::test::LogCapture log_;
    // Pins the system code page to 932 for every test; a test may nest another override, as the
    // system code page test does with 65001.
    kelp::ScopedAcpForTesting acp_{932};
    quaven::test::ScratchDir dir_;
    std::string path_;
    // Reused by every read in a test; the tests rely on each read replacing the earlier state.
    QelReader reader_;
};

// The defaults of an empty scenario: every section is absent, code pages are 0, and the variable
// types are -1.
TEST_F(QelReaderTest, HeaderAndEndOnly) {
    ASSERT_TRUE(read(Qel5Writer().ends()));
    EXPECT_FALSE(reader_.hasOptions());
    EXPECT_FALSE(reader_.hasNamedValues());
    EXPECT_FALSE(reader_.hasCodeLabels());
    EXPECT_FALSE(reader_.hasVariableTypes());
    EXPECT_FALSE(reader_.hasCode());
    EXPECT_FALSE(reader_.hasResources());
    EXPECT_FALSE(reader_.hasRuntimeFiles());
    EXPECT_FALSE(reader_.hasTypes());
    EXPECT_EQ(reader_.optionCodePage(), 0);
    EXPECT_EQ(reader_.codeCodePage(), 0);
    EXPECT_EQ(reader_.stringCodePage(), 0);
    // -1 marks that no variable chunk named the game or system variable type.
    EXPECT_EQ(reader_.gameVariableType(), -1);
    EXPECT_EQ(reader_.systemVariableType(), -1);
    EXPECT_EQ(reader_.codeLength(), 0u);
    // Nothing after the end chunk is read.
    EXPECT_TRUE(read(Qel5Writer().ends(5).raw("garbage")));
}

TEST_F(QelReaderTest, HeaderChecks) {
    // Rejected in turn: a wrong version number, a wrong magic, a magic with nothing after it, an
    // empty file and a file that does not exist.
    EXPECT_FALSE(read(Qel5Writer().version(109001).ends()));
    EXPECT_FALSE(read(Qel5Writer().magic("QEL4").ends()));
    EXPECT_FALSE(readBytes("QEL5"));
    EXPECT_FALSE(readBytes(""));
    EXPECT_FALSE(reader_.read(dir_.file("missing.qel5")));
    // None of these header failures may leave boxes in the log capture.
    EXPECT_TRUE(log_.boxes().empty());
}

TEST_F(QelReaderTest, UnknownChunksAreSkipped) {
    // An unknown 1000-byte chunk and a chunk with an empty tag are skipped by their size, and the
    // variable chunk between them is still read.
    ASSERT_TRUE(
        read(Qel5Writer().chunk("ABCD", std::string(1000, 'x')).vari(3, 4).chunk("", "").ends()));
    EXPECT_EQ(reader_.gameVariableType(), 3);
    EXPECT_EQ(reader_.systemVariableType(), 4);
    // A skip beyond the file is a format error.
    EXPECT_FALSE(read(Qel5Writer().chunk("ABCD", "xy", 100).ends()));
}

TEST_F(QelReaderTest, CodePages) {
    // Each of these code page numbers is accepted in all three words, and codeCodePage reports it
    // back unchanged.
    for (std::uint32_t cp : {0u, 932u, 950u, 1200u, 12000u, 65001u}) {
        EXPECT_TRUE(read(Qel5Writer().charChunk(cp, cp, cp).ends())) << cp;
        EXPECT_EQ(reader_.codeCodePage(), static_cast<int>(cp));
    }
    // 1252 is rejected in any of the first three words.
    EXPECT_FALSE(read(Qel5Writer().charChunk(1252, 0, 0).ends()));
    EXPECT_FALSE(read(Qel5Writer().charChunk(0, 1252, 0).ends()));
    EXPECT_FALSE(read(Qel5Writer().charChunk(0, 0, 1252).ends()));
    EXPECT_TRUE(read(Qel5Writer().charChunk(0, 0, 0, 1252).ends())); // the fourth word is not used
    // Three words alone are too short for the CHAR chunk, while five are accepted and the extra
    // words ignored; the first three become the option, code and string code pages in that order.
    EXPECT_FALSE(read(Qel5Writer().chunk("CHAR", u32(932) + u32(932) + u32(932)).ends()));
    ASSERT_TRUE(read(
        Qel5Writer().chunk("CHAR", u32(932) + u32(950) + u32(65001) + u32(0) + u32(7)).ends()));
    EXPECT_EQ(reader_.optionCodePage(), 932);
    EXPECT_EQ(reader_.codeCodePage(), 950);
    EXPECT_EQ(reader_.stringCodePage(), 65001);
}

// The fixture's sample scenario exercises every section at once, so one read checks how all the
// accessors agree.
TEST_F(QelReaderTest, SampleScenarioReadsBack) {
    ASSERT_TRUE(read(sampleScenario().ends()));
    EXPECT_EQ(reader_.optionCodePage(), 932);
    EXPECT_EQ(reader_.namedValues(), (QelReader::NamedValues{{"VERSION", 3}}));
    EXPECT_EQ(reader_.codeLabels(), (QelReader::NamedValues{{"start", 0}, {"scene1", 32}}));
    ASSERT_TRUE(reader_.code());
    std::string code(reader_.code()->begin(), reader_.code()->end());
    EXPECT_EQ(code, sampleCode());
    EXPECT_EQ(reader_.gameVariableType(), 0);
    EXPECT_EQ(reader_.systemVariableType(), 1);
    ASSERT_TRUE(reader_.typeManager());
    const auto& types = *reader_.typeManager();
    ASSERT_EQ(types.count(), 2u);
    // Game's size is the sum of its members: 4 bytes, one object reference, then 8 and 8.
    EXPECT_EQ(types.typeByName("Game")->size(), 4 + drovm::kObjectRefWidth + 8 + 8);
    EXPECT_EQ(types.typeByName("Sys")->size(), 12);
    EXPECT_EQ(reader_.resourceCount(), 2u);
    EXPECT_EQ(reader_.runtimeFiles(), std::vector<std::string>{"data\\a.vek"});

    // Options: converted strings, defaults for what is missing or of another kind.
    EXPECT_STREQ(QelReader::getOptionString("Title", &reader_, ""), "\x83\x65\x83\x58\x83\x67");
    EXPECT_STREQ(QelReader::getOptionString("Missing", &reader_, ".sdt"), ".sdt");
    // "A" holds an integer, so the string lookup falls back to the default.
    EXPECT_STREQ(QelReader::getOptionString("A", &reader_, "d"), "d");
    // A null reader always yields the default instead of failing.
    EXPECT_STREQ(QelReader::getOptionString("Title", nullptr, "n"), "n");
    // Option names are case-sensitive: "A" and "a" are separate entries with different values.
    EXPECT_EQ(QelReader::getOptionInt("A", -1, &reader_), 1);
    EXPECT_EQ(QelReader::getOptionInt("a", -1, &reader_), 2);
    EXPECT_EQ(QelReader::getOptionInt("Title", -1, &reader_), -1);
    EXPECT_EQ(QelReader::getOptionInt("A", -1, nullptr), -1);
    auto window = QelReader::getOptionMap(&reader_, "MainWindow");
    EXPECT_EQ(nov::QelOptionMap::getInt("ClientWidth", window, 0), 800);
    EXPECT_EQ(nov::QelOptionMap::getInt("ClientDepth", window, 32), 32);
    EXPECT_EQ(nov::QelOptionMap::getInt("ClientWidth", nullptr, 5), 5);
    auto registry = QelReader::getOptionMap(&reader_, "Registry");
    EXPECT_EQ(nov::QelOptionMap::getString("Manufacturer", registry, ""), "Quaven");
    EXPECT_EQ(nov::QelOptionMap::getString("Category", registry, "none"), "none");
    EXPECT_EQ(nov::QelOptionMap::getInt("Manufacturer", registry, 9), 9);
    // getOptionMap returns null for an option that is not a map and for a null reader.
    EXPECT_FALSE(QelReader::getOptionMap(&reader_, "Title"));
    EXPECT_FALSE(QelReader::getOptionMap(nullptr, "Registry"));
    auto list = QelReader::getOptionTuple(&reader_, "List");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(nov::asInteger(list->items()[0])->value(), 1);
    EXPECT_EQ(nov::asString(list->items()[1])->text(), "x");
    // "Icon" yields resource index 1, while "Start" is a label (see below) and so yields -1, as a
    // missing name does.
    EXPECT_EQ(nov::QelOptionMap::getResourceIndex("Icon", reader_.rootOption()), 1);
    EXPECT_EQ(nov::QelOptionMap::getResourceIndex("Start", reader_.rootOption()), -1);
    EXPECT_EQ(nov::QelOptionMap::getResourceIndex("Absent", reader_.rootOption()), -1);
    EXPECT_EQ(nov::asLabel(nov::QelOptionMap::find("Start", reader_.rootOption()))->position(), 0);
}

TEST_F(QelReaderTest, OptionTextIsConvertedToTheSystemCodePage) {
    // Nested inside the fixture's 932 override, this switches the system code page to 65001 for
    // this test only.
    kelp::ScopedAcpForTesting utf8(65001);
    ASSERT_TRUE(read(sampleScenario().ends()));
    EXPECT_STREQ(QelReader::getOptionString("Title", &reader_, ""),
                 "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    // Runtime file names come back unchanged under the new system code page.
    EXPECT_EQ(reader_.runtimeFiles(), std::vector<std::string>{"data\\a.vek"});
    // Names are not converted.
    ASSERT_TRUE(read(Qel5Writer()
                         .charChunk(932, 0, 0)
                         .optn(OptionNode::map().add("\x83\x65", OptionNode::string("\x83\x65")))
                         .ends()));
    // The name must be looked up with the original bytes, while the value is returned converted.
    EXPECT_EQ(nov::QelOptionMap::getString("\x83\x65", reader_.rootOption(), ""), "\xE3\x83\x86");
}

TEST_F(QelReaderTest, OptionTree) {
    // The second tree replaces the first; a name given twice in one map keeps its first child.
    ASSERT_TRUE(read(
        Qel5Writer()
            .optn(OptionNode::map().add("X", OptionNode::integer(1)))
            .optn(
                OptionNode::map().add("Y", OptionNode::integer(2)).add("Y", OptionNode::integer(3)))
            .ends()));
    EXPECT_EQ(QelReader::getOptionInt("X", -1, &reader_), -1);
    EXPECT_EQ(QelReader::getOptionInt("Y", -1, &reader_), 2);

    // 1048576 bytes is exactly the largest string the reader accepts, as a value or as a name; one
    // byte more fails below.
    std::string longest(1048576, 'a');
    ASSERT_TRUE(
        read(Qel5Writer().optn(OptionNode::map().add("S", OptionNode::string(longest))).ends()));
    EXPECT_EQ(nov::QelOptionMap::getString("S", reader_.rootOption(), "").size(), 1048576u);
    EXPECT_FALSE(read(
        Qel5Writer().optn(OptionNode::map().add("S", OptionNode::string(longest + "a"))).ends()));
    EXPECT_FALSE(read(
        Qel5Writer().optn(OptionNode::map().add(longest + "a", OptionNode::integer(1))).ends()));
    // The root of the option tree must be a map; a tuple or an integer root is rejected.
    EXPECT_FALSE(read(Qel5Writer().optn(OptionNode::tuple()).ends()));
    EXPECT_FALSE(read(Qel5Writer().optn(OptionNode::integer(3)).ends()));
    EXPECT_FALSE(
        read(Qel5Writer().optn(OptionNode::map().add("k", OptionNode::raw(6, u32(0)))).ends()));
    // A map that declares two entries but holds one fails.
    EXPECT_FALSE(read(
        Qel5Writer().optn(OptionNode::map().count(2).add("k", OptionNode::integer(1))).ends()));
    // An OPTN chunk with an empty payload fails.
    EXPECT_FALSE(read(Qel5Writer().chunk("OPTN", "").ends()));
    // Nesting: 256 levels below the root are accepted, one more is a format error.
    EXPECT_TRUE(read(Qel5Writer().optn(nestedOptions(256)).ends()));
    EXPECT_FALSE(read(Qel5Writer().optn(nestedOptions(257)).ends()));
}

TEST_F(QelReaderTest, ResourceTaggedValues) {
    struct Case {
        std::string bytes;
        std::int32_t value;
    };
    // Each case pairs encoded value bytes with the integer the reader must produce for them.
    const Case cases[] = {
        {u8(0x1F), -1},
        {u8(0x10), -16},
        {u8(0x0F), 15},
        {std::string("\x80\x80", 2), -128},
        {std::string("\x81\xFF\x7F", 3), 32767},
        {std::string("\x81\x00\x80", 3), -32768},
        {std::string("\x82\x00\x00\x80", 4), -8388608},
        {std::string("\x83\xFF\xFF\xFF\xFF", 5), -1},
        {std::string("\x83\x00\x00\x00\x80", 5), INT32_MIN},
    };
    for (const Case& c : cases) {
        // Each entry is three tagged strings, the property count 1, one property name, and then
        // the value bytes under test.
        ResourceTableBuilder table;
        std::uint32_t name = table.poolString("e");
        table.rawEntry(taggedString(name) + taggedString(name) + taggedString(name) + taggedInt(1) +
                       taggedString(name) + c.bytes);
        ASSERT_TRUE(read(Qel5Writer().res2(table).ends())) << c.value;
        const nov::ResourceEntry* entry = reader_.getResource(0);
        ASSERT_NE(entry, nullptr);
        // The value must come back as an integer property and not as a string.
        EXPECT_EQ(entry->properties.at(0).second.integer, c.value);
        EXPECT_FALSE(entry->properties.at(0).second.isString);
    }
    // Pool offsets in 1, 2 and 3 bytes.
    ResourceTableBuilder table;
    std::uint32_t name = table.poolString("nm");
    // The same pool offset, encoded in 1, 2 and 3 bytes, must resolve to the same string each
    // time.
    table.rawEntry(taggedString(name, 1) + taggedString(name, 2) + taggedString(name, 3) +
                   taggedInt(0));
    ASSERT_TRUE(read(Qel5Writer().res2(table).ends()));
    EXPECT_EQ(reader_.getResource(0)->typeKey, "nm");
}

TEST_F(QelReaderTest, MalformedResourceTables) {
    // Builds a table with a raw string pool and one raw entry, so each test controls every byte.
    auto entryWith = [](const std::string& pool, const std::string& entry) {
        ResourceTableBuilder table;
        table.rawPool(pool).rawEntry(entry);
        return Qel5Writer().res2(table).ends();
    };
    const std::string s0 = taggedString(0);
    // A string that fits the pool exactly, then one that runs one byte past it.
    EXPECT_TRUE(read(entryWith(u32(3) + "abc", s0 + s0 + s0 + taggedInt(0))));
    // The pool's length prefix claims 4 bytes but only 3 follow.
    EXPECT_FALSE(read(entryWith(u32(4) + "abc", s0 + s0 + s0 + taggedInt(0))));
    // Pool offsets beyond the pool fail, both a far one and offset 2 in an empty pool.
    EXPECT_FALSE(
        read(entryWith(u32(0) + "abc", taggedString(0xFFFFFFFFu) + s0 + s0 + taggedInt(0))));
    EXPECT_FALSE(read(entryWith(u32(0), taggedString(2) + s0 + s0 + taggedInt(0))));
    // Property count -1, a string where a count is needed, an integer where a key is needed.
    EXPECT_FALSE(read(entryWith(u32(0), s0 + s0 + s0 + u8(0x1F))));
    EXPECT_FALSE(read(entryWith(u32(0), s0 + s0 + s0 + s0)));
    EXPECT_FALSE(read(entryWith(u32(0), taggedInt(0) + s0 + s0 + taggedInt(0))));
    // Each of these lead bytes in the value position fails; four zero bytes follow it, so the
    // failure cannot come from running out of data.
    for (std::uint8_t lead : {0x20, 0x7F, 0x84, 0x87, 0x94, 0x97, 0xFF}) {
        EXPECT_FALSE(read(entryWith(u32(0), s0 + s0 + s0 + taggedInt(1) + s0 + u8(lead) + u32(0))))
            << int(lead);
    }
    // Counts beyond what the payload holds.
    ResourceTableBuilder table;
    // The table claims three entries but holds one.
    table.entry("a", "image", "file-sgf").entryCount(3);
    EXPECT_FALSE(read(Qel5Writer().res2(table).ends()));
    ResourceTableBuilder pool;
    // A pool size near 4 GiB must fail, since the payload cannot hold it.
    pool.poolSize(0xFFFFFFF0u);
    EXPECT_FALSE(read(Qel5Writer().res2(pool).ends()));
}

TEST_F(QelReaderTest, NamedValueTables) {
    // A count of 4000000000 entries cannot fit in the payload, so the CZIT, EXPL and RTFC chunks
    // all fail.
    ChunkOptions count;
    count.count = 4000000000u;
    EXPECT_FALSE(read(Qel5Writer().czit({{"a", 1}, {"b", 2}}, count).ends()));
    EXPECT_FALSE(read(Qel5Writer().expl({{"a", 1}}, count).ends()));
    EXPECT_FALSE(read(Qel5Writer().rtfc({"a"}, count).ends()));
    // A longer payload than the fields need is accepted.
    ASSERT_TRUE(read(Qel5Writer().chunk("CZIT", u32(1) + cstr("x") + i32(9) + "extra").ends()));
    EXPECT_EQ(reader_.codeLabels(), (QelReader::NamedValues{{"x", 9}}));
    // A second chunk replaces the first.
    ASSERT_TRUE(read(Qel5Writer().czit({{"a", 1}, {"b", 2}}).czit({{"c", 3}}).ends()));
    EXPECT_EQ(reader_.codeLabels(), (QelReader::NamedValues{{"c", 3}}));
}

TEST_F(QelReaderTest, TypeDescriptions) {
    // Type 1 is unnamed and refers twice to type 0; type 2 is an empty record.
    ASSERT_TRUE(
        read(Qel5Writer()
                 .dtde({{"P", TypeDesc::primitive(2)},
                        {"", TypeDesc::record({{"x", TypeDesc::ref(0)},
                                               {"y", TypeDesc::array(3, TypeDesc::ref(0))}})},
                        {"E", TypeDesc::record()}})
                 .ends()));
    const auto& types = *reader_.typeManager();
    ASSERT_EQ(types.count(), 3u);
    EXPECT_EQ(types.typeAt(1)->size(), 16);
    const auto* record = static_cast<const drovm::RecordType*>(types.typeAt(1).get());
    EXPECT_EQ(record->memberType(0), types.typeAt(0)); // shared, not copied
    // An unnamed type keeps an empty name in the manager.
    EXPECT_EQ(types.nameOf(types.typeAt(1).get()), "");
    // An empty record measures 0 bytes.
    EXPECT_EQ(types.typeAt(2)->size(), 0);

    // Each case is labelled, and the label is printed when its read unexpectedly succeeds.
    const std::vector<std::pair<const char*, Qel5Writer>> bad = {
        {"primitive id 8", Qel5Writer().dtde({{"A", TypeDesc::primitive(8)}}).ends()},
        {"kind 2", Qel5Writer().dtde({{"A", TypeDesc::raw(2, u32(0))}}).ends()},
        {"reference to itself",
         Qel5Writer().dtde({{"A", TypeDesc::array(1, TypeDesc::ref(0))}}).ends()},
        {"top-level reference",
         Qel5Writer().dtde({{"A", TypeDesc::primitive(0)}, {"B", TypeDesc::ref(0)}}).ends()},
        {"duplicate name",
         Qel5Writer().dtde({{"T", TypeDesc::primitive(2)}, {"T", TypeDesc::primitive(0)}}).ends()},
        {"count beyond payload",
         Qel5Writer().dtde({{"A", TypeDesc::primitive(0)}}, ChunkOptions{{}, {}, 5}).ends()},
        {"members beyond payload",
         Qel5Writer().dtde({{"A", TypeDesc::record().count(1000000)}}).ends()},
        {"size over 2^31",
         Qel5Writer()
             .dtde(
                 {{"Big", TypeDesc::array(0x40000000, TypeDesc::array(4, TypeDesc::primitive(2)))}})
             .ends()},
        {"count over 2^31",
         Qel5Writer().dtde({{"A", TypeDesc::array(0x80000000u, TypeDesc::primitive(0))}}).ends()},
        {"size over the cap",
         Qel5Writer().dtde({{"Big", TypeDesc::array(0x10000001, TypeDesc::primitive(0))}}).ends()},
    };
    for (const auto& [what, writer] : bad) {
        EXPECT_FALSE(read(writer)) << what;
    }
    // An array of 0x10000000 elements of primitive 0 is accepted at the size cap; 0x10000001 fails
    // above.
    EXPECT_TRUE(read(
        Qel5Writer().dtde({{"Cap", TypeDesc::array(0x10000000, TypeDesc::primitive(0))}}).ends()));

    // Nesting: 256 levels are accepted, deeper is a format error (no stack exhaustion).
    auto nested = [](int depth) {
        TypeDesc type = TypeDesc::primitive(0);
        for (int i = 0; i < depth; ++i) {
            type = TypeDesc::array(1, type);
        }
        return type;
    };
    EXPECT_TRUE(read(Qel5Writer().dtde({{"D", nested(255)}}).ends()));
    EXPECT_FALSE(read(Qel5Writer().dtde({{"D", nested(300)}}).ends()));
    // Nesting built up through references to earlier types counts too.
    TypeDesc around = TypeDesc::ref(0);
    for (int i = 0; i < 100; ++i) {
        around = TypeDesc::array(1, around);
    }
    // About 150 + 100 levels stays within 256, while 200 + 100 exceeds it.
    EXPECT_TRUE(read(Qel5Writer().dtde({{"t0", nested(150)}, {"t1", around}}).ends()));
    EXPECT_FALSE(read(Qel5Writer().dtde({{"t0", nested(200)}, {"t1", around}}).ends()));
}

// The variable roots are made, cleared and walked at every game start and load: a tiny file
// may not declare hundreds of megabytes of them. Together they may take 1 MiB, or 64 bytes
// for each byte of the file when that is more. Types that are not roots are not counted.
TEST_F(QelReaderTest, VariableRootsFollowTheFileSize) {
    // Game and Sys become the roots through vari(0, 1); Big, at 0x8000000 bytes, is no root and
    // must not count; padding only makes the file larger.
    auto scenario = [](std::uint32_t gameBytes, std::uint32_t systemBytes, std::size_t padding) {
        Qel5Writer writer;
        writer.dtde({{"Game", TypeDesc::array(gameBytes, TypeDesc::primitive(0))},
                     {"Sys", TypeDesc::array(systemBytes, TypeDesc::primitive(0))},
                     {"Big", TypeDesc::array(0x8000000, TypeDesc::primitive(0))}});
        writer.vari(0, 1);
        if (padding > 0) {
            writer.chunk("PADS", std::string(padding, '\0'));
        }
        return writer.ends();
    };
    struct Case {
        const char* what;
        std::uint32_t game, system;
        std::size_t padding;
        bool reads;
    };
    // 0x80000 + 0x80000 = 1 MiB is the floor. A 0x10000-byte file allows 64 * 0x10000 = 4 MiB,
    // exactly 0x200000 + 0x200000, while a 0x8000-byte file allows only 2 MiB.
    const Case cases[] = {
        {"1 MiB in a small file", 0x80000, 0x80000, 0, true},
        {"one byte more", 0x80000, 0x80001, 0, false},
        {"a 126 MB root in a small file", 0x7E00000, 0, 0, false},
        {"4 MiB in a 64 KiB file", 0x200000, 0x200000, 0x10000, true},
        {"4 MiB in a 32 KiB file", 0x200000, 0x200000, 0x8000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(scenario(c.game, c.system, c.padding)), c.reads) << c.what;
    }
}

TEST_F(QelReaderTest, MalformedFilesFailWithoutHarm) {
    // A chunk declaring about 4 GiB in a file cut to 100 bytes must fail.
    ChunkOptions huge;
    huge.size = 0xFFFFFFF0u;
    std::string bytes = Qel5Writer().optn(OptionNode::map(), huge).ends().build();
    bytes.resize(100, '\0');
    EXPECT_FALSE(readBytes(bytes));
    for (const char* tag : {"CODE", "CHAR", "RES2", "DTDE"}) {
        // The same huge declared size for other tags, this time without an end chunk.
        std::string b = Qel5Writer().chunk(tag, "abc", 0xFFFFFFF0u).build();
        b.resize(100, '\0');
        EXPECT_FALSE(readBytes(b)) << tag;
    }

    // Two 100000-level option trees must both fail within 10 seconds.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read(Qel5Writer().optn(nestedOptions(100000)).ends()));
    EXPECT_FALSE(read(Qel5Writer().optn(nestedOptions(100000, true)).ends()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Every cut of a whole scenario fails.
    std::string whole = sampleScenario().ends().build();
    // Every prefix from 0 bytes up to one byte short must fail, while the whole file reads.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        EXPECT_FALSE(readBytes(whole.substr(0, n))) << n;
    }
    EXPECT_TRUE(readBytes(whole));
}

TEST_F(QelReaderTest, RelativePathKeepsItsDirectory) {
    // reader_ writes and reads sub.qel5 so the file exists before the directory change.
    ASSERT_TRUE(read(sampleScenario().ends(), "sub.qel5"));
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir_.str().c_str()), 0);
    QelReader relative;
    bool ok = relative.read("sub.qel5");
    // The working directory is restored before any assertion on ok, since a failing ASSERT returns
    // early and would leave it changed.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(ok);
    // path() keeps the name as given, while directory() is the absolute directory with a trailing
    // slash.
    EXPECT_EQ(relative.path(), "sub.qel5");
    EXPECT_EQ(relative.directory(), dir_.str() + "/");
    EXPECT_EQ(relative.concatBasePath("x.ogg"), dir_.str() + "/x.ogg");
    EXPECT_EQ(reader_.directory(), dir_.str() + "/");
}

// Appends its id to the shared vector each time the reader reports a load, so a test can see which
// listeners ran and in what order.
class CountingListener : public nov::QelReaderEventListener {
public:
    explicit CountingListener(std::vector<int>& order, int id) : order_(order), id_(id) {}
    void onQelLoaded(QelReader&) override { order_.push_back(id_); }

private:
    std::vector<int>& order_;
    int id_;
};

TEST_F(QelReaderTest, ReloadTellsListenersOnlyOnSuccess) {
    ASSERT_TRUE(read(sampleScenario().ends()));
    std::vector<int> order;
    CountingListener first(order, 1), second(order, 2);
    // first is added twice and a null is added as well; the {1, 2} result below shows that each
    // listener was told once and the null was passed over.
    reader_.addListener(&first);
    reader_.addListener(&second);
    reader_.addListener(&first);
    reader_.addListener(nullptr);

    // Overwrites the same file with a new title so reload picks it up.
    sampleScenario()
        .optn(OptionNode::map().add("Title", OptionNode::string("new")))
        .ends()
        .writeFile(path_);
    ASSERT_TRUE(reader_.reload());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_STREQ(QelReader::getOptionString("Title", &reader_, ""), "new");

    // A reload that fails after the code and the options were read leaves everything as it was.
    QelReader::CodeBlock code = reader_.code();
    auto types = reader_.typeManager();
    // The file's code and options are readable, but its two types both named "T" make the type
    // chunk fail.
    std::string broken = Qel5Writer()
                             .code("other code")
                             .optn(OptionNode::map().add("Title", OptionNode::string("broken")))
                             .dtde({{"T", TypeDesc::primitive(2)}, {"T", TypeDesc::primitive(2)}})
                             .ends()
                             .build();
    // s.qel5 is the default name, so this overwrites path_.
    dir_.write("s.qel5", broken);
    EXPECT_FALSE(reader_.reload());
    // A failed reload tells no listener.
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(reader_.code(), code);
    EXPECT_EQ(reader_.typeManager(), types);
    EXPECT_STREQ(QelReader::getOptionString("Title", &reader_, ""), "new");
    EXPECT_EQ(reader_.resourceCount(), 2u);
    EXPECT_EQ(reader_.path(), path_);
}

} // namespace

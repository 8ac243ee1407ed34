/*
 * Checks MessageCatalog, which holds translation catalogues as named domains in static state and
 * translates ids through the selected domain. Catalogues come from bytes built by MoWriter or from
 * a built-in resource. loadDomainFromMemory checks size and magic and skips names already loaded,
 * and selectDomain switches only to loaded domains. translate finds an id through a hash table of
 * at least four slots or a binary search. It converts the text from the charset in the header
 * entry into the system code page and keeps the result. Ids not found come back as copies from a
 * ring of sixteen. The fixture resets the state around each test so no domain or selection carries
 * over.
 */
#include "fixtures/mowriter.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "support/seedcorpus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kelp::MessageCatalog;
using kelp::ScopedAcpForTesting;
using quaven::fixtures::MoWriter;

// "日本語" and "レポート" in code page 932 and in UTF-8.
const std::string kNihongo932 = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kNihongoUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
const std::string kReport932 = "\x83\x8C\x83\x7C\x81\x5B\x83\x67";
const std::string kReportUtf8 = "\xE3\x83\xAC\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88";

class MessageCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { MessageCatalog::resetForTesting(); }
    void TearDown() override { MessageCatalog::resetForTesting(); }

    // Loads and selects the bytes as domain "T".
    static bool use(std::vector<std::uint8_t> bytes) {
        // A rejected load returns before selectDomain, so the current domain is not changed.
        if (!MessageCatalog::loadDomainFromMemory("T", std::move(bytes))) {
            return false;
        }
        MessageCatalog::selectDomain("T");
        return true;
    }

    // The three-message catalogue in code page 932 with a five-slot hash table.
    static MoWriter japanese() {
        // The header names CP932, so texts convert only when the system code page is UTF-8; five
        // slots is enough for the hash table to be used.
        MoWriter w;
        w.charset("CP932")
            .add("Japanese", kNihongo932)
            .add("Report", kReport932)
            .add("Cancel", "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B")
            .hashSlots(5);
        return w;
    }
};

TEST_F(MessageCatalogTest, TranslationsComeInTheSystemCodePage) {
    // The same CP932 catalogue comes back unchanged under 932 and converted to UTF-8 under 65001.
    for (int acp : {932, 65001}) {
        MessageCatalog::resetForTesting();
        ScopedAcpForTesting scoped(acp);
        ASSERT_TRUE(use(japanese().build()));
        EXPECT_EQ(std::string(MessageCatalog::translate("Japanese")),
                  acp == 932 ? kNihongo932 : kNihongoUtf8);
        EXPECT_EQ(std::string(MessageCatalog::translate("Report")),
                  acp == 932 ? kReport932 : kReportUtf8);
        // A translation is kept by the domain: asking twice gives the same text.
        EXPECT_EQ(MessageCatalog::translate("Report"), MessageCatalog::translate("Report"));
    }
}

TEST_F(MessageCatalogTest, NullIdGivesNull) {
    // A null id gives null both with no domain and with one selected.
    EXPECT_EQ(MessageCatalog::translate(nullptr), nullptr);
    ASSERT_TRUE(use(japanese().build()));
    EXPECT_EQ(MessageCatalog::translate(nullptr), nullptr);
}

TEST_F(MessageCatalogTest, UntranslatedIdsGoThroughARingOfSixteen) {
    ASSERT_TRUE(use(japanese().build()));
    std::vector<std::string> ids;
    std::vector<const char*> results;
    // Seventeen distinct misses: the first sixteen get distinct buffers, and the seventeenth
    // reuses the first, which then holds "missing 16".
    for (int i = 0; i < 17; ++i) {
        ids.push_back("missing " + std::to_string(i));
        results.push_back(MessageCatalog::translate(ids.back().c_str()));
        EXPECT_EQ(std::string(results.back()), ids.back());
        EXPECT_NE(results.back(), ids.back().c_str()); // a copy, not the caller's text
    }
    std::set<const char*> first16(results.begin(), results.begin() + 16);
    EXPECT_EQ(first16.size(), 16u);
    EXPECT_EQ(results[16], results[0]);
    EXPECT_EQ(std::string(results[1]), ids[1]); // the other slots still hold their ids
}

TEST_F(MessageCatalogTest, OtherThreadsDoNotOverwriteTheMainThreadsMisses) {
    ASSERT_TRUE(use(japanese().build()));
    const char* mine = MessageCatalog::translate("main thread id");
    // The worker's forty misses would wrap a ring of sixteen more than twice, yet the main
    // thread's earlier result still reads its own id. The selected domain still serves the
    // worker's lookup of "Report".
    std::thread other([] {
        for (int i = 0; i < 40; ++i) {
            const std::string id = "worker id " + std::to_string(i);
            EXPECT_EQ(std::string(MessageCatalog::translate(id.c_str())), id);
        }
        EXPECT_EQ(std::string(MessageCatalog::translate("Report")), kReport932);
    });
    other.join();
    EXPECT_STREQ(mine, "main thread id");
}

TEST_F(MessageCatalogTest, WithoutCurrentDomainEveryIdIsReturned) {
    // Before any domain is loaded and while "T" is loaded but not selected, the id's own text
    // comes back.
    EXPECT_STREQ(MessageCatalog::translate("Report"), "Report");
    ASSERT_TRUE(MessageCatalog::loadDomainFromMemory("T", japanese().build()));
    EXPECT_STREQ(MessageCatalog::translate("Report"), "Report"); // loaded, not selected
    MessageCatalog::selectDomain("T");
    MessageCatalog::selectDomain("NOT LOADED"); // keeps "T"
    EXPECT_EQ(std::string(MessageCatalog::translate("Report")), kReport932);
}

TEST_F(MessageCatalogTest, LoadingChecksSizeAndMagic) {
    const std::vector<std::uint8_t> good = japanese().build();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
    };
    // A header-only catalogue loads while 27 bytes do not, so the header is the minimum size. The
    // byte-swapped magic is rejected along with any other value.
    const Case cases[] = {
        {"well formed", good, true},
        {"27 bytes", MoWriter().truncate(27).build(), false},
        {"header only", MoWriter().build(), true},
        {"empty", {}, false},
        {"big-endian magic", MoWriter().magic(0xDE120495).build(), false},
        {"other magic", MoWriter().magic(0x12345678).build(), false},
    };
    for (const Case& c : cases) {
        MessageCatalog::resetForTesting();
        EXPECT_EQ(MessageCatalog::loadDomainFromMemory("T", c.bytes), c.loads) << c.name;
    }
    // The 27-byte file is not even partly usable.
    MessageCatalog::resetForTesting();
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 27);
    // The span overload applies the same size check as the vector one.
    EXPECT_FALSE(MessageCatalog::loadDomainFromMemory("T", std::span<const std::uint8_t>(cut)));
}

TEST_F(MessageCatalogTest, LoadedDomainIsNotLoadedAgain) {
    // The name is already registered, so loadDomain succeeds without any resource, and empty
    // bytes, which alone would fail, are not examined.
    ASSERT_TRUE(MessageCatalog::loadDomainFromMemory("MEMORY", japanese().build()));
    // No built-in resource of that name exists, but the domain is already there.
    EXPECT_TRUE(MessageCatalog::loadDomain("MEMORY"));
    EXPECT_TRUE(MessageCatalog::loadDomainFromMemory("MEMORY", std::vector<std::uint8_t>{}));
    // An unknown name has neither a loaded domain nor a resource, so loading fails.
    EXPECT_FALSE(MessageCatalog::loadDomain("NO SUCH DOMAIN"));
}

// The msgid/msgstr pairs of the catalogue source (one line each, as it is written), with the
// escapes \n, \" and \\ resolved.
std::vector<std::pair<std::string, std::string>> readPoFile(const std::string& path) {
    // skip is the index of the opening quote, and the loop stops before the last character, taken
    // as the closing quote. A backslash is an escape only if two characters follow it: \n becomes
    // a newline and any other escaped character stands for itself.
    auto unquote = [](const std::string& line, std::size_t skip) {
        std::string text;
        for (std::size_t i = skip + 1; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && i + 2 < line.size()) {
                ++i;
                text.push_back(line[i] == 'n' ? '\n' : line[i]);
            } else {
                text.push_back(line[i]);
            }
        }
        return text;
    };
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(path);
    std::string line;
    std::string id;
    // The header's msgid "" leaves id empty, so its msgstr is skipped; continuation lines that
    // start with a quote are ignored.
    while (std::getline(in, line)) {
        if (line.starts_with("msgid \"")) {
            id = unquote(line, 6);
        } else if (line.starts_with("msgstr \"") && !id.empty()) {
            entries.emplace_back(id, unquote(line, 7));
        }
    }
    return entries;
}

TEST_F(MessageCatalogTest, BuiltInCatalogueTranslatesIntoJapanese) {
    const std::string source = quaven::test::sourceDirectory().string();
    const auto entries = readPoFile(std::string(source) + "/resources/quavensys.po");
    // More than fifty entries shows the catalogue source was found and parsed.
    ASSERT_GT(entries.size(), 50u);
    for (int acp : {932, 65001}) {
        MessageCatalog::resetForTesting();
        ScopedAcpForTesting scoped(acp);
        ASSERT_TRUE(MessageCatalog::loadDomain("QUAVENSYS"));
        MessageCatalog::selectDomain("QUAVENSYS");
        for (const auto& [id, text] : entries) {
            // The expected text is the source's UTF-8 converted to the current code page; an empty
            // result means the conversion gave nothing.
            const std::string expected = kelp::utf8ToAcp(text);
            ASSERT_FALSE(expected.empty()) << id;
            EXPECT_EQ(std::string(MessageCatalog::translate(id.c_str())), expected)
                << id << " acp " << acp;
        }
        EXPECT_EQ(std::string(MessageCatalog::translate("Preview")),
                  acp == 932 ? "\x83\x76\x83\x8C\x83\x72\x83\x85\x81\x5B"
                             : "\xE3\x83\x97\xE3\x83\xAC\xE3\x83\x93\xE3\x83\xA5\xE3\x83\xBC");
        EXPECT_STREQ(MessageCatalog::translate("No such message"), "No such message");
        // The fonts ask for faces that cover the language the texts are written in.
        EXPECT_EQ(MessageCatalog::language(), "ja");
    }
}

TEST_F(MessageCatalogTest, TheHeaderNamesTheLanguageOfTheTexts) {
    // The key must be exactly "Language:" at the start of a line; a blank after the colon is
    // optional, and the value runs to the newline or the end. A similar key such as "X-Language"
    // or "Languages" gives an empty language, as does a reset catalogue.
    const std::pair<std::string, std::string> cases[] = {
        {"Language: ja\nContent-Type: text/plain; charset=UTF-8\n", "ja"},
        {"Content-Type: text/plain; charset=UTF-8\nLanguage:zh_TW", "zh_TW"},
        {"X-Language: ko\n", ""},
        {"Languages: ko\n", ""},
        {"", ""},
    };
    for (const auto& [header, language] : cases) {
        MessageCatalog::resetForTesting();
        ASSERT_TRUE(use(MoWriter().headerText(header).add("Japanese", kNihongoUtf8).build()));
        EXPECT_EQ(MessageCatalog::language(), language) << header;
    }
    MessageCatalog::resetForTesting();
    EXPECT_EQ(MessageCatalog::language(), "");
}

TEST_F(MessageCatalogTest, FindsEntriesWithAndWithoutHashTable) {
    // Zero slots means no table; 1 and 3 are below the four-slot minimum and are ignored; 4 and up
    // are used. Every id is found either way, and "id 40" and the prefix "id" miss.
    for (std::uint32_t slots : {0u, 1u, 3u, 4u, 5u, 7u, 64u}) {
        MessageCatalog::resetForTesting();
        MoWriter w;
        w.charset("UTF-8").hashSlots(slots);
        for (int i = 0; i < 40; ++i) {
            w.add("id " + std::to_string(i), "text " + std::to_string(i));
        }
        ASSERT_TRUE(use(w.build()));
        for (int i = 0; i < 40; ++i) {
            const std::string id = "id " + std::to_string(i);
            EXPECT_EQ(std::string(MessageCatalog::translate(id.c_str())),
                      "text " + std::to_string(i))
                << slots << " slots, " << id;
        }
        EXPECT_STREQ(MessageCatalog::translate("id 40"), "id 40");
        EXPECT_STREQ(MessageCatalog::translate("id"), "id");
    }
}

// Entries written out of order, so that the binary search cannot find "zebra" (index 0):
// only the hash table can.
MoWriter unsortedWithHash(std::vector<std::uint32_t> table) {
    MoWriter w;
    w.keepOrder().add("zebra", "found").add("apple", "decoy").add("mango", "decoy");
    w.rawHashTable(std::move(table));
    return w;
}

// A hash table of the given size in which "zebra" is reached at probe number hit (0-based)
// and every earlier probe lands on "apple".
std::vector<std::uint32_t> probeTable(std::uint32_t slots, int hit) {
    // Probing uses double hashing: it starts at h % slots and steps by 1 + h % (slots - 2), so
    // slots must exceed 2. Entries hold an index plus one, so 1 reaches "zebra" and 2 reaches
    // "apple".
    std::vector<std::uint32_t> table(slots, 0);
    const std::uint32_t h = quaven::fixtures::moHash("zebra");
    std::uint32_t slot = h % slots;
    const std::uint32_t step = 1 + h % (slots - 2);
    for (int probe = 0; probe < hit; ++probe) {
        table[slot] = 2;
        slot = (slot + step) % slots;
    }
    table[slot] = 1;
    return table;
}

TEST_F(MessageCatalogTest, HashSearchProbesAtMostTwentySlots) {
    struct Case {
        int hit;
        bool found;
    };
    // Hits at probes 0, 1 and 19 are found and a hit at probe 20 is not, so the search gives up
    // after twenty probes. The binary search cannot find "zebra" in this unsorted order, so the id
    // comes back.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{19, true}, Case{20, false}}) {
        MessageCatalog::resetForTesting();
        ASSERT_TRUE(use(unsortedWithHash(probeTable(41, c.hit)).build()));
        EXPECT_STREQ(MessageCatalog::translate("zebra"), c.found ? "found" : "zebra")
            << "hit at probe " << c.hit;
    }
}

TEST_F(MessageCatalogTest, SmallHashTablesAreIgnored) {
    // All slots point at "zebra"; with fewer than four slots the table is not consulted.
    for (std::uint32_t slots : {1u, 2u, 3u, 4u, 5u}) {
        MessageCatalog::resetForTesting();
        ASSERT_TRUE(use(unsortedWithHash(std::vector<std::uint32_t>(slots, 1)).build()));
        EXPECT_STREQ(MessageCatalog::translate("zebra"), slots >= 4 ? "found" : "zebra")
            << slots << " slots";
    }
}

TEST_F(MessageCatalogTest, HeaderCharsetSelectsTheConversion) {
    struct Case {
        std::string header;
        bool from932;
        bool fromUtf8;
    };
    const auto ct = [](const std::string& value) {
        return "MIME-Version: 1.0\nContent-Type: text/plain; charset=" + value + "\n";
    };
    // Shift_JIS matches in any case, while CP932 and UTF-8 match only in all upper or all lower
    // case; a trailing blank or an unknown name means no conversion. "Content-Type:" must start a
    // line with the colon right after it, and the charset is read from that line, not from a later
    // one.
    const Case cases[] = {
        {ct("Shift_JIS"), true, false},
        {ct("SHIFT_JIS"), true, false},
        {ct("shift_jis"), true, false},
        {ct("CP932"), true, false},
        {ct("cp932"), true, false},
        {ct("UTF-8"), false, true},
        {ct("utf-8"), false, true},
        {ct("Utf-8"), false, false},
        {ct("Cp932"), false, false},
        {ct("EUC-JP"), false, false},
        {ct("UTF-8 "), false, false},
        {"Content-Type: text/plain; charset=UTF-8", false, true}, // no final newline
        {"Content-Type: text/plain\n", false, false},
        {"X-Content-Type: text/plain; charset=UTF-8\n", false, false},
        {"Content-Type : text/plain; charset=UTF-8\n", false, false},
        {"A: b\nContent-Type:charset=cp932\nX: charset=UTF-8\n", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // A 932 translation read under a UTF-8 system code page, and a UTF-8 one under 932.
        for (int acp : {65001, 932}) {
            MessageCatalog::resetForTesting();
            ScopedAcpForTesting scoped(acp);
            // Each catalogue stores text in the code page other than the system one, so a
            // conversion is visible. It converts only when the header names the stored charset,
            // and otherwise the bytes come back unchanged.
            const std::string stored = acp == 65001 ? kNihongo932 : kNihongoUtf8;
            ASSERT_TRUE(use(MoWriter().headerText(c.header).add("Japanese", stored).build()));
            const bool converts = acp == 65001 ? c.from932 : c.fromUtf8;
            const std::string expected =
                converts ? (acp == 65001 ? kNihongoUtf8 : kNihongo932) : stored;
            EXPECT_EQ(std::string(MessageCatalog::translate("Japanese")), expected)
                << "header [" << c.header << "] acp " << acp;
        }
    }
    // No header entry at all: texts are taken as they are.
    MessageCatalog::resetForTesting();
    ScopedAcpForTesting scoped(65001);
    ASSERT_TRUE(use(MoWriter().add("Japanese", kNihongo932).build()));
    EXPECT_EQ(std::string(MessageCatalog::translate("Japanese")), kNihongo932);
}

TEST_F(MessageCatalogTest, BrokenDescriptorsAndTablesReadNothingOutside) {
    // Written order: "" (header), "Cancel", "Japanese", "Report".
    struct Case {
        const char* name;
        MoWriter writer;
        const char* japanese; // expected translation of "Japanese"
        const char* report;   // expected translation of "Report"
    };
    auto base = [] {
        MoWriter w;
        // ASCII is not a charset that triggers conversion, so found texts come back as stored.
        // Sorted order puts "Japanese" at index 2.
        w.charset("ASCII").add("Japanese", "JA").add("Report", "RE").add("Cancel", "CA");
        return w;
    };
    std::vector<Case> cases;
    cases.push_back({"intact", base().hashSlots(7), "JA", "RE"});
    // A translation descriptor that reaches outside the file makes only that entry untranslated;
    // the other entry still translates, with or without a hash table.
    cases.push_back({"translation offset past the end",
                     base().hashSlots(7).translationDescriptor(2, 2, 0x7FFFFFF0), "Japanese",
                     "RE"});
    cases.push_back({"translation length past the end",
                     base().translationDescriptor(2, 0x10000, 100), "Japanese", "RE"});
    // Offset 0xFFFFFFF0 plus length 0x20 wraps past 32 bits to a small end, which must not pass
    // the bounds check.
    cases.push_back({"translation wraps 32 bits", base().translationDescriptor(2, 0x20, 0xFFFFFFF0),
                     "Japanese", "RE"});
    cases.push_back({"original past the end",
                     base().hashSlots(7).originalDescriptor(2, 0xFFFFFFFF, 0xFFFFFFFF), "Japanese",
                     "RE"});
    cases.push_back(
        {"original and translation past the end",
         base().originalDescriptor(2, 8, 0x7FFFFFF0).translationDescriptor(2, 2, 0x7FFFFFF0),
         "Japanese", "RE"});
    // An original or translation table placed outside the file makes every lookup miss, "Report"
    // included.
    cases.push_back({"original table past the end", base().originalTableOffset(0xFFFFFFF8),
                     "Japanese", "Report"});
    cases.push_back({"translation table past the end",
                     base().hashSlots(7).translationTableOffset(0xFFFFFFF8), "Japanese", "Report"});
    // A hash table offset or size that is out of range still leaves both entries found, as do bad
    // slot values.
    cases.push_back(
        {"hash table past the end", base().hashSlots(7).hashTableOffset(0xFFFFFFF0), "JA", "RE"});
    cases.push_back({"hash table size past the end", base().hashSlots(7).hashTableSize(0x40000000),
                     "JA", "RE"});
    cases.push_back({"hash entries out of range",
                     base().rawHashTable({0xFFFFFFFF, 5, 1000, 0x80000000, 4, 5, 6}), "JA", "RE"});
    // A count of 3 covers only "", "Cancel" and "Japanese", so "Report" at index 3 is not found;
    // counts beyond the tables find nothing.
    cases.push_back({"huge count", base().count(0xFFFFFFFF), "Japanese", "Report"});
    cases.push_back({"count larger than the tables", base().count(1000), "Japanese", "Report"});
    cases.push_back({"count smaller than the tables", base().count(3), "JA", "Report"});
    // The last bytes are "RE" and its zero byte: cutting two leaves "RE" one byte short.
    const std::size_t fullSize = base().build().size();
    cases.push_back({"cut inside the strings", base().truncate(fullSize - 2), "JA", "Report"});
    // Sixty bytes cut the tables short, so nothing is found.
    cases.push_back(
        {"cut inside the tables", base().hashSlots(7).truncate(60), "Japanese", "Report"});
    for (Case& c : cases) {
        MessageCatalog::resetForTesting();
        ASSERT_TRUE(use(c.writer.build())) << c.name;
        EXPECT_STREQ(MessageCatalog::translate("Japanese"), c.japanese) << c.name;
        EXPECT_STREQ(MessageCatalog::translate("Report"), c.report) << c.name;
        // An id that was never written comes back as itself in every case.
        EXPECT_STREQ(MessageCatalog::translate("Other"), "Other") << c.name;
    }
}

TEST_F(MessageCatalogTest, BinarySearchComparesLikeCStrings) {
    // A plural entry stores "singular\0plural" as its original: the hash search compares the
    // full length and misses, the binary search stops at the zero byte and finds it.
    MoWriter w;
    w.add(std::string("file\0files", 10), std::string("F1\0F2", 5)).add("zzz", "Z").hashSlots(5);
    ASSERT_TRUE(use(w.build()));
    EXPECT_STREQ(MessageCatalog::translate("file"), "F1");
    // "files" is not found: the binary search compares the stored original only up to its zero
    // byte, so it reads "file". The returned "F1" likewise ends at the zero byte.
    EXPECT_STREQ(MessageCatalog::translate("files"), "files");
    EXPECT_STREQ(MessageCatalog::translate("zzz"), "Z");
}

} // namespace

// The save data manager: file layouts byte for byte, scrambling, refusals, atomic saves,
// snapshots, rewind and quick rotation.

#include "enginecore/commands/enginetest.h"
#include "enginecore/decoder.h"
#include "platform/io/atomicfileoutputstream.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/acpoverride.h"
#include "platform/text/guid.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/vmexception.h"
#include "services/contextcmdexecutor.h"
#include "services/contextfileheader.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"
#include "support/scratchdir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using quaven::test::ScratchDir;

// A holder with a tagged counter: "Cntr" and a u32.
class CounterHolder : public nov::ContextHolder {
public:
    explicit CounterHolder(std::uint32_t initial = 0) : initial(initial), value(initial) {}
    bool reset() override {
        ++resets;
        note("reset");
        if (resetsOutOfMemory > 0) {
            --resetsOutOfMemory;
            throw drovm::VMException("Out of memory.");
        }
        value = initial;
        return true;
    }
    bool canReset() override { return !refusesReset; }
    bool afterReset() override {
        note("after reset");
        return !failAfterReset;
    }
    bool load(kelp::io::InputStream& in) override {
        note("load");
        return loadRecord(in);
    }
    void save(kelp::io::OutputStream& out) override {
        if (failSave) {
            throw kelp::io::IOException();
        }
        out.write("Cntr", 4);
        nov::writeU32(out, value);
    }
    bool loadRecord(kelp::io::InputStream& in) {
        if (kelp::io::readFixedString(in, 4) != "Cntr") {
            return false;
        }
        std::uint32_t read = kelp::io::readU32(in);
        if (loadsOutOfMemory > 0) {
            --loadsOutOfMemory;
            throw drovm::VMException("Out of memory.");
        }
        value = read;
        return true;
    }
    std::uint32_t initial;
    std::uint32_t value;
    int resets = 0;
    bool failSave = false;
    // The next resets or loads that run out of the virtual machine's memory budget.
    int resetsOutOfMemory = 0;
    int loadsOutOfMemory = 0;
    bool failAfterReset = false;
    // Says before any holder is reset that it cannot be (no room for its new state).
    bool refusesReset = false;
    // When set, receives "<name> reset", "<name> after reset" and "<name> load" in call order.
    std::vector<std::string>* journal = nullptr;
    std::string name;

private:
    void note(const char* what) {
        if (journal != nullptr) {
            journal->push_back(name + " " + what);
        }
    }
};

std::int64_t fixedClock() {
    return 0x0102030405060708LL;
}

std::int64_t g_now = 1000;
std::int64_t steppingClock() {
    return g_now;
}

std::string u32le(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// A manager as the wiring makes it for title "Abc" version "2", with date, chapter and
// comment and two counters as the game list.
struct Fixture {
    Fixture() {
        nov::ContextSummarizerDate::setClockForTest(&fixedClock);
        manager = std::make_shared<nov::ContextManager>();
        manager->setContextDirectory(dir.str() + "/");
        manager->setTitleAndVersion("Abc", "2");
        manager->setSystemFilePath(manager->makePath("persists.cfg"));
        manager->addSummarizer(&date, nov::SummarizerPlace::Date);
        manager->addSummarizer(&chapter, nov::SummarizerPlace::Chapter);
        manager->addSummarizer(&comment, nov::SummarizerPlace::Comment);
        manager->addGameHolder(&first, nov::GameHolderPlace::GameVariables);
        manager->addGameHolder(&chapter, nov::GameHolderPlace::Chapter);
        manager->addGameHolder(&second, nov::GameHolderPlace::Decoder);
        manager->addSystemHolder(&system, nov::SystemHolderPlace::SystemVariables);
    }
    ~Fixture() {
        nov::ContextSummarizerDate::setClockForTest(nullptr);
        kelp::io::AtomicFileOutputStream::setBeforeRenameHook(nullptr);
    }
    std::string bytesOf(const nov::ContextManager::Snapshot& s) {
        return std::string(reinterpret_cast<const char*>(s->data()), s->size());
    }

    ScratchDir dir;
    nov::ContextSummarizerDate date;
    nov::ContextSummarizerChapter chapter;
    nov::ContextSummarizerComment comment;
    CounterHolder first{1};
    CounterHolder second{2};
    CounterHolder system{7};
    std::shared_ptr<nov::ContextManager> manager;
};

const std::string kGameHead = std::string("NOV5 GAME CONTEXT FILE:Abc:2") + '\0';

TEST(ContextManagerTest, HoldersTakeTheirPlacesWhateverTheRegistrationOrder) {
    nov::ContextManager manager;
    CounterHolder a, b, c, d;
    manager.addGameHolder(&c, nov::GameHolderPlace::EventManager);
    manager.addGameHolder(&a, nov::GameHolderPlace::GameVariables);
    manager.addGameHolder(&d); // no place: after all
    manager.addGameHolder(&b, nov::GameHolderPlace::AutoClick);
    manager.addGameHolder(&a, nov::GameHolderPlace::Decoder); // already there
    EXPECT_EQ(manager.gameHolders(), (std::vector<nov::ContextHolder*>{&a, &b, &c, &d}));
    manager.removeGameHolder(&b);
    EXPECT_EQ(manager.gameHolders(), (std::vector<nov::ContextHolder*>{&a, &c, &d}));
}

TEST(ContextManagerTest, FileNamesOfSlotsAndQuickSaves) {
    nov::ContextManager manager;
    manager.setContextDirectory("/d/");
    struct Case {
        std::int32_t slot;
        const char* name;
    };
    for (Case c : {Case{0, "/d/slot000.sdt"}, Case{7, "/d/slot007.sdt"},
                   Case{119, "/d/slot119.sdt"}, Case{1234, "/d/slot1234.sdt"}}) {
        EXPECT_EQ(manager.slotFileName(c.slot), c.name);
    }
    EXPECT_EQ(manager.quickFileName(0), "/d/quick0.sdt");
    EXPECT_EQ(manager.quickFileName(9), "/d/quick9.sdt");
    manager.setQuickFileCount(1);
    EXPECT_EQ(manager.quickFileName(0), "/d/quick.sdt");
    EXPECT_EQ(manager.nextQuickSaveFileName(), "/d/quick.sdt");
    manager.setFileExtension(".dat");
    manager.setSlotPrefix("s");
    EXPECT_EQ(manager.slotFileName(3), "/d/s003.dat");
}

TEST(ContextManagerTest, GameFileBytesWithoutHeader) {
    Fixture f;
    f.chapter.setText("Ch");
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    f.comment.setText("Hi");
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    std::string expected = kGameHead + u32le(3) + std::string("date\0", 5) +
                           std::string("\x02\x00\x00\x00\x08\x00\x00\x00", 8) +
                           std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                           std::string("chapter\0", 8) + std::string("\x01\x00\x00\x00", 4) +
                           u32le(3) + std::string("Ch\0", 3) + std::string("comment\0", 8) +
                           std::string("\x01\x00\x00\x00", 4) + u32le(3) + std::string("Hi\0", 3) +
                           "Cntr" + u32le(1) + "Cntr" + u32le(2) + std::string("Ch\0", 3);
    EXPECT_EQ(f.dir.read("a.sdt"), expected);
    // The comment served one save.
    EXPECT_EQ(f.comment.text(), "");
}

TEST(ContextManagerTest, SystemFileBytes) {
    Fixture f;
    ASSERT_TRUE(f.manager->saveSystemContext());
    EXPECT_EQ(f.dir.read("persists.cfg"),
              std::string("NOV5 SYSTEM CONTEXT FILE:Abc:2\0", 31) + "Cntr" + u32le(7));
    f.system.value = 99;
    ASSERT_TRUE(f.manager->loadSystemContext());
    EXPECT_EQ(f.system.value, 7u);
}

TEST(ContextManagerTest, EmptyTitleAndVersionLeaveTwoColons) {
    nov::ContextManager manager;
    manager.setTitleAndVersion("", "");
    EXPECT_EQ(manager.gameTypeText(), "NOV5 GAME CONTEXT FILE::");
    EXPECT_EQ(manager.systemTypeText(), "NOV5 SYSTEM CONTEXT FILE::");
}

TEST(ContextManagerTest, RichHeaderBytes) {
    Fixture f;
    kelp::Guid guid = kelp::parseGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    auto chapter = std::shared_ptr<nov::ContextSummarizer>(&f.chapter, [](auto*) {});
    auto comment = std::shared_ptr<nov::ContextSummarizer>(&f.comment, [](auto*) {});
    f.manager->setHeaderProvider(
        std::make_shared<nov::ContextFileHeaderRich>(chapter, guid, "Title", comment, nullptr));
    f.chapter.setText("C1");
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("h.sdt")));
    std::string file = f.dir.read("h.sdt");
    ASSERT_GT(file.size(), 8232u);
    EXPECT_EQ(file.substr(0, 12), std::string("RGMH\x01\x00\x00\x00\x28\x20\x00\x00", 12));
    // No thumbnail summarizer: offset and size 0.
    EXPECT_EQ(file.substr(12, 12), std::string(12, '\0'));
    EXPECT_EQ(file.substr(24, 16), std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB"
                                               "\xCC\xDD\xEE\xFF",
                                               16));
    EXPECT_EQ(file.substr(40, 12), std::string("T\0i\0t\0l\0e\0\0\0", 12));
    EXPECT_EQ(file.substr(2088, 2048), std::string(2048, '\0'));
    EXPECT_EQ(file.substr(4136, 6), std::string("C\0"
                                                "1\0\0\0",
                                                6));
    EXPECT_EQ(file.substr(8232, kGameHead.size()), kGameHead);
    // It loads back with the same configuration.
    EXPECT_TRUE(f.manager->loadFile(f.dir.file("h.sdt")));
}

TEST(ContextManagerTest, RichHeaderThumbnailOffsetPointsAtItsData) {
    Fixture f;
    // A summarizer standing for the thumbnail: "BM" and two bytes.
    struct Pic : nov::ContextSummarizer {
        const char* getName() const override { return "thumbnail"; }
        std::uint16_t getVersion() const override { return 1; }
        std::uint16_t getRevision() const override { return 0; }
        std::uint32_t getDataSize() override { return 4; }
        void writeData(kelp::io::OutputStream& out) override { out.write("BMxy", 4); }
        std::shared_ptr<nov::ContextSummaryItem> readSummary(kelp::io::InputStream&) override {
            return nullptr;
        }
        std::shared_ptr<nov::ContextSummaryItem> makeCurrentSummary() override { return nullptr; }
    } pic;
    f.manager->addSummarizer(&pic, nov::SummarizerPlace::Thumbnail);
    f.comment.setText("long comment");
    auto thumbnail = std::shared_ptr<nov::ContextSummarizer>(&pic, [](auto*) {});
    auto comment = std::shared_ptr<nov::ContextSummarizer>(&f.comment, [](auto*) {});
    f.manager->setHeaderProvider(std::make_shared<nov::ContextFileHeaderRich>(
        nullptr, kelp::parseGuid("00112233445566778899aabbccddeeff"), "T", comment, thumbnail));
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("t.sdt")));
    std::string file = f.dir.read("t.sdt");
    std::uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = (offset << 8) | static_cast<std::uint8_t>(file[12 + i]);
    }
    EXPECT_EQ(file.substr(20, 4), u32le(4));
    ASSERT_LT(8232 + offset + 4, file.size());
    EXPECT_EQ(file.substr(8232 + offset, 4), "BMxy");
    // The comment field carries the comment being saved.
    EXPECT_EQ(file.substr(6184, 4), std::string("l\0o\0", 4));
}

TEST(ContextManagerTest, LoadThenSaveGivesTheSameBody) {
    Fixture f;
    f.first.value = 11;
    f.chapter.setText("two");
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    f.first.value = 0;
    f.chapter.setText("");
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("a.sdt")));
    EXPECT_EQ(f.first.value, 11u);
    EXPECT_EQ(f.chapter.text(), "two");
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("b.sdt")));
    EXPECT_EQ(f.dir.read("a.sdt"), f.dir.read("b.sdt"));
}

TEST(ContextManagerTest, ScrambledBodyLoadsBackAndNotWithoutTheKey) {
    Fixture f;
    f.manager->setContextKey(0x5A);
    f.first.value = 5;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    std::string snapshot = f.bytesOf(f.manager->currentSnapshot());
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("k.sdt")));
    std::string file = f.dir.read("k.sdt");
    // The head and summaries are plain; the body is not the snapshot.
    EXPECT_EQ(file.substr(0, kGameHead.size()), kGameHead);
    ASSERT_GT(file.size(), snapshot.size());
    EXPECT_NE(file.substr(file.size() - snapshot.size()), snapshot);
    f.first.value = 0;
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("k.sdt")));
    EXPECT_EQ(f.first.value, 5u);

    // The player's load with the wrong key fails and keeps the game in progress, its
    // snapshot and its rewind history.
    f.manager->setContextKey(0);
    f.manager->setHistoryLimit(3);
    f.first.value = 9;
    ASSERT_TRUE(f.manager->takeSnapshot(true));
    ASSERT_TRUE(f.manager->hasHistory());
    auto kept = f.manager->currentSnapshot();
    nov::UserSaveLoadProxy proxy(f.manager);
    proxy.loadGroup().setEnabled(true);
    EXPECT_FALSE(proxy.loadFromFile(f.dir.file("k.sdt")));
    EXPECT_EQ(f.first.value, 9u);
    EXPECT_TRUE(f.manager->hasHistory());
    EXPECT_EQ(f.manager->currentSnapshot(), kept);
}

TEST(ContextManagerTest, AFailedLoadPutsTheLiveStateBack) {
    Fixture f;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    // Cut the last holder's record short: the first two records load, the third fails.
    std::string file = f.dir.read("a.sdt");
    f.dir.write("cut.sdt", file.substr(0, file.size() - 2));
    f.first.value = 40;
    f.second.value = 41;
    f.chapter.setText("live");
    auto before = f.manager->currentSnapshot();
    EXPECT_FALSE(f.manager->loadFile(f.dir.file("cut.sdt")));
    EXPECT_EQ(f.first.value, 40u);
    EXPECT_EQ(f.second.value, 41u);
    EXPECT_EQ(f.chapter.text(), "live");
    EXPECT_EQ(f.manager->currentSnapshot(), before);
}

// The virtual machine's memory budget running out while a holder is reset or loaded is a failed
// load: every holder is still reset, a file load puts the live state back, a reset or a rewind
// reports false, and nothing escapes.
// A reset (a restart) that a holder refuses up front changes nothing: no holder is reset, and the
// history stays.
TEST(ContextManagerTest, RunningOutOfVmMemoryInAResetOrLoadIsAFailedLoad) {
    enum class Op { LoadFile, Reset, RefusedReset, Rewind, RestoreSnapshot };
    struct Case {
        const char* name;
        Op op;
        bool inReset; // else in the load
    };
    const Case cases[] = {
        {"file load, reset", Op::LoadFile, true},
        {"file load, load", Op::LoadFile, false},
        {"reset", Op::Reset, true},
        {"reset refused before any holder is reset", Op::RefusedReset, true},
        {"rewind, reset", Op::Rewind, true},
        {"rewind, load", Op::Rewind, false},
        {"snapshot, load", Op::RestoreSnapshot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.manager->setHistoryLimit(2);
        f.first.value = 20;
        f.second.value = 21;
        ASSERT_TRUE(f.manager->takeSnapshot(false));
        ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
        ASSERT_TRUE(f.manager->takeSnapshot(true));
        auto saved = f.manager->currentSnapshot();
        f.first.value = 40;
        f.second.value = 41;
        auto before = f.manager->currentSnapshot();
        const int firstResets = f.first.resets;
        const int secondResets = f.second.resets;
        const std::size_t history = f.manager->history().size();
        if (c.op == Op::RefusedReset) {
            f.first.refusesReset = true;
        } else {
            (c.inReset ? f.first.resetsOutOfMemory : f.first.loadsOutOfMemory) = 1;
        }
        bool result = true;
        EXPECT_NO_THROW({
            switch (c.op) {
            case Op::LoadFile:
                result = f.manager->loadFile(f.dir.file("a.sdt"));
                break;
            case Op::Reset:
                result = f.manager->reset(false);
                break;
            case Op::RefusedReset:
                result = f.manager->reset(true);
                break;
            case Op::Rewind:
                result = f.manager->rewind();
                break;
            case Op::RestoreSnapshot:
                result = f.manager->restoreSnapshot(saved);
                break;
            }
        });
        EXPECT_FALSE(result);
        if (c.op == Op::RefusedReset) {
            EXPECT_EQ(f.first.resets, firstResets) << "nothing is reset";
            EXPECT_EQ(f.second.resets, secondResets) << "nothing is reset";
            EXPECT_EQ(f.manager->history().size(), history);
        } else {
            EXPECT_GT(f.second.resets, secondResets) << "the holder after the failing one is reset";
        }
        if (c.op == Op::LoadFile || c.op == Op::Reset || c.op == Op::RefusedReset) {
            // The state from before: a failed reset puts it back as a failed load does.
            EXPECT_EQ(f.first.value, 40u);
            EXPECT_EQ(f.second.value, 41u);
            EXPECT_EQ(f.manager->currentSnapshot(), before);
        }
    }
}

// A reset tells every holder that all of them are reset, after the last reset and before any
// load, so that what the holders gave up between them can go; a holder that cannot finish its
// reset there fails the reset, a rewind and a load alike.
TEST(ContextManagerTest, HoldersHearThatAllAreResetBeforeTheyLoad) {
    Fixture f;
    std::vector<std::string> journal;
    f.first.name = "first";
    f.second.name = "second";
    f.first.journal = &journal;
    f.second.journal = &journal;
    f.manager->setHistoryLimit(2);
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->takeSnapshot(true));
    ASSERT_TRUE(f.manager->rewind());
    EXPECT_EQ(journal,
              (std::vector<std::string>{"first reset", "second reset", "first after reset",
                                        "second after reset", "first load", "second load"}));
    journal.clear();
    ASSERT_TRUE(f.manager->reset(false));
    EXPECT_EQ(journal, (std::vector<std::string>{"first reset", "second reset", "first after reset",
                                                 "second after reset"}));
    f.first.failAfterReset = true;
    EXPECT_FALSE(f.manager->reset(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    EXPECT_FALSE(f.manager->loadFile(f.dir.file("a.sdt")));
}

// Every way a file is refused; none changes the live state.
TEST(ContextManagerTest, RefusedFiles) {
    Fixture f;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("good.sdt")));
    const std::string good = f.dir.read("good.sdt");
    const std::size_t summaries = kGameHead.size();
    const std::size_t dateEntry = summaries + 4;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string otherTitle = good;
    otherTitle[23] = 'X';
    std::string hundred = good;
    hundred.replace(summaries, 4, u32le(100));
    std::string shortDate = good;
    shortDate.replace(dateEntry + 5 + 4, 4, u32le(4));
    std::vector<Case> cases = {
        {"another title", otherTitle},
        {"100 summaries", hundred},
        {"empty", ""},
        {"type text without its end", kGameHead.substr(0, 10)},
    };
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        cases.push_back({"truncated", good.substr(0, cut)});
    }
    f.first.value = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.dir.write("bad.sdt", c.bytes);
        EXPECT_FALSE(f.manager->loadFile(f.dir.file("bad.sdt")));
        EXPECT_EQ(f.first.value, 77u);
    }
    // A 4-byte date makes the summaries unreadable (the file still loads: its body is whole).
    f.dir.write("bad.sdt",
                shortDate.substr(0, dateEntry + 13 + 4) + shortDate.substr(dateEntry + 13 + 8));
    EXPECT_EQ(f.manager->readFileSummaries(f.dir.file("bad.sdt"), nullptr), nullptr);
    f.dir.write("bad.sdt", hundred);
    EXPECT_EQ(f.manager->readFileSummaries(f.dir.file("bad.sdt"), nullptr), nullptr);

    nov::ContextManager otherVersion;
    otherVersion.setTitleAndVersion("Abc", "3");
    CounterHolder holder;
    otherVersion.addGameHolder(&holder);
    EXPECT_FALSE(otherVersion.loadFile(f.dir.file("good.sdt")));
    EXPECT_EQ(otherVersion.readFileSummaries(f.dir.file("good.sdt"), nullptr), nullptr);
}

TEST(ContextManagerTest, RichHeaderRefusals) {
    Fixture f;
    const kelp::Guid guid = kelp::parseGuid("00112233445566778899aabbccddeeff");
    auto header =
        std::make_shared<nov::ContextFileHeaderRich>(nullptr, guid, "Game", nullptr, nullptr);
    f.manager->setHeaderProvider(header);
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("h.sdt")));
    const std::string good = f.dir.read("h.sdt");
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("h.sdt")));

    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
    };
    for (const Case& c : {Case{"version 2", 4, u32le(2)}, Case{"size 8000", 8, u32le(8000)},
                          Case{"another GUID", 24, "\x01"}, Case{"another title", 40, "H"},
                          Case{"magic", 0, "X"}}) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        f.dir.write("bad.sdt", bad);
        EXPECT_FALSE(f.manager->loadFile(f.dir.file("bad.sdt")));
        EXPECT_EQ(f.manager->readFileSummaries(f.dir.file("bad.sdt"), nullptr), nullptr);
    }
    // A file written without the header is refused once the header is configured.
    f.manager->setHeaderProvider(nullptr);
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("plain.sdt")));
    f.manager->setHeaderProvider(header);
    EXPECT_FALSE(f.manager->loadFile(f.dir.file("plain.sdt")));
}

TEST(ContextManagerTest, SummariesByNameVersionAndRevision) {
    Fixture f;
    f.chapter.setText("Ch1");
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    f.comment.setText("note");
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("s.sdt")));
    auto all = f.manager->readFileSummaries(f.dir.file("s.sdt"), nullptr);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    auto* chapter =
        dynamic_cast<nov::ContextSummaryString*>(nov::findSummaryItem(all.get(), "chapter").get());
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(chapter->text, "Ch1");
    auto* date =
        dynamic_cast<nov::ContextSummaryDate*>(nov::findSummaryItem(all.get(), "date").get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->time, fixedClock());
    EXPECT_EQ(nov::findSummaryItem(all.get(), "chapte"), nullptr);

    std::vector<std::string> names{"comment"};
    auto one = f.manager->readFileSummaries(f.dir.file("s.sdt"), &names);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].name, "comment");
    EXPECT_TRUE(names.empty());

    // Entries of another version or of a newer revision are skipped; an older revision is read.
    std::string file = f.dir.read("s.sdt");
    std::size_t chapterEntry = file.find(std::string("chapter\0", 8));
    ASSERT_NE(chapterEntry, std::string::npos);
    struct Case {
        std::string versionAndRevision;
        bool read;
    };
    for (const Case& c : {Case{std::string("\x02\x00\x00\x00", 4), false},
                          Case{std::string("\x01\x00\x01\x00", 4), false},
                          Case{std::string("\x01\x00\x00\x00", 4), true}}) {
        std::string changed = file;
        changed.replace(chapterEntry + 8, 4, c.versionAndRevision);
        f.dir.write("v.sdt", changed);
        auto summary = f.manager->readFileSummaries(f.dir.file("v.sdt"), nullptr);
        ASSERT_TRUE(summary);
        EXPECT_EQ(nov::findSummaryItem(summary.get(), "chapter") != nullptr, c.read);
        // The entries after it are read all the same.
        EXPECT_NE(nov::findSummaryItem(summary.get(), "comment"), nullptr);
    }
}

TEST(ContextManagerTest, FormatOfSummaryDates) {
    char text[32];
    nov::formatContextSummaryDate(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "----/--/-- --:--:--");
    nov::ContextSummaryDate date(0);
    nov::formatContextSummaryDate(&date, text, sizeof text);
    EXPECT_EQ(std::string(text).size(), 19u);
}

TEST(ContextManagerTest, SavingWritesTheLastSnapshotNotTheLiveState) {
    Fixture f;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    f.first.value = 500;
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    f.first.value = 0;
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("a.sdt")));
    EXPECT_EQ(f.first.value, 1u);
}

TEST(ContextManagerTest, RewindHistoryKeepsTheLimit) {
    Fixture f;
    f.manager->setHistoryLimit(2);
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    for (std::uint32_t point = 1; point <= 4; ++point) {
        f.first.value = point * 10;
        ASSERT_TRUE(f.manager->takeSnapshot(true));
    }
    // The history holds the snapshots of the second and third save points.
    ASSERT_EQ(f.manager->history().size(), 2u);
    ASSERT_TRUE(f.manager->rewind());
    EXPECT_EQ(f.first.value, 30u);
    ASSERT_TRUE(f.manager->rewind());
    EXPECT_EQ(f.first.value, 20u);
    EXPECT_FALSE(f.manager->rewind());

    f.manager->setHistoryLimit(0);
    ASSERT_TRUE(f.manager->takeSnapshot(true));
    ASSERT_TRUE(f.manager->takeSnapshot(true));
    EXPECT_FALSE(f.manager->hasHistory());
    EXPECT_FALSE(f.manager->rewind());
}

TEST(ContextManagerTest, AHolderThatCannotSaveLeavesNoSnapshot) {
    Fixture f;
    f.second.failSave = true;
    EXPECT_FALSE(f.manager->takeSnapshot(false));
    EXPECT_FALSE(f.manager->saveFile(f.dir.file("x.sdt")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("x.sdt")));
}

// A snapshot asked for before a save takes the current one's place without touching the rewind
// history; when it cannot be made the current one stays, and a save writes that.
TEST(ContextManagerTest, ASnapshotBeforeSaveReplacesTheCurrentOneOrLeavesIt) {
    Fixture f;
    f.manager->setHistoryLimit(5);
    f.first.value = 10;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    f.first.value = 20;
    ASSERT_TRUE(f.manager->takeSnapshot(true));
    f.first.value = 30;
    ASSERT_TRUE(f.manager->takeSnapshotBeforeSave());
    EXPECT_EQ(f.manager->history().size(), 1u);
    const nov::ContextManager::Snapshot kept = f.manager->currentSnapshot();

    f.first.value = 40;
    f.second.failSave = true;
    EXPECT_FALSE(f.manager->takeSnapshotBeforeSave());
    EXPECT_EQ(f.manager->currentSnapshot(), kept);
    EXPECT_EQ(f.manager->history().size(), 1u);
    f.second.failSave = false;
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("x.sdt")));
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("x.sdt")));
    EXPECT_EQ(f.first.value, 30u);
}

// The manager of the fixture following a decoder's counts of reader waits and text writes, and
// a run of page starts on it: "S" a save point, "P" a page clear (each puts its number among
// the snapshots into the first counter first), "t" text written, "w" the reader asked.
struct CountedFixture : Fixture {
    CountedFixture()
        : scenario(quaven::fixtures::Script().end()),
          decoder(std::make_shared<nov::Decoder>(scenario.reader, scenario.variables)) {
        manager->setDecoder(decoder);
        manager->setHistoryLimit(10);
        first.value = 0;
    }
    void play(std::string_view steps) {
        for (char step : steps) {
            if (step == 'S' || step == 'P') {
                first.value = ++snapshots;
                ASSERT_TRUE(step == 'S' ? manager->takeSnapshot(true)
                                        : manager->takePageSnapshot());
            } else if (step == 't') {
                decoder->noteTextWrite();
            } else if (step == 'w') {
                decoder->noteReaderWait();
            }
        }
    }
    // The first counter after each rewind, until there is nothing to rewind to.
    std::vector<std::uint32_t> rewindAll() {
        std::vector<std::uint32_t> places;
        while (manager->rewind() && places.size() < 20) {
            places.push_back(first.value);
        }
        return places;
    }

    quaven::test::EngineHarness scenario;
    std::shared_ptr<nov::Decoder> decoder;
    std::uint32_t snapshots = 0;
};

// Which snapshots stay places to go back to. A page clear takes the place of the snapshot before
// it only when that place showed the reader nothing (no text written, nothing asked); a save
// point takes the place of the page clear of its page while the reader is not asked, text or no
// text, unless a page clear follows it before anything is written or asked: that save point
// began a page of its own ("71, 538"), and the page it took the place of stays. Two save points
// stay two places. The start (0) is a place of its own.
TEST(ContextManagerTest, APageClearJoinsThePlaceBeforeItOnlyWhenThatShowedNothing) {
    const struct {
        const char* steps;
        std::vector<std::uint32_t> places;
    } cases[] = {
        {"PtPtPt", {2, 1, 0}},       // pages that write their text and go on by themselves
        {"PStPStPSt", {4, 2, 0}},    // 538, 71, text: the 71 joins its page clear
        {"PPP", {0}},                // pages that show nothing are one place
        {"SPtwSPtwSPtw", {4, 2, 0}}, // 71, a timed wait, 538, text, click
        {"PtSwPtSw", {2, 0}},        // 538, text, 71: still one place a page
        {"PwPwPw", {2, 1, 0}},       // pages that ask the reader
        {"StS", {1, 0}},             // two save points stay two places
        {"SS", {1, 0}},
        // 71, 538, text: pages 1 and 3 go on by themselves, 2, 4 and 5 wait for a click.
        {"SPtSPtwSPtSPtwSPtw", {8, 6, 4, 2, 0}},
        {"SPtSPtSPt", {4, 2, 0}}, // every page goes on by itself
        {"PtSP", {1, 0}},         // the page that wrote its text stays
        {"PtStP", {2, 0}},        // 538, text, 71, text: one place, joined at its 71
        {"PtSwP", {2, 0}},        // 538, text, 71, click: the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        CountedFixture f;
        ASSERT_TRUE(f.manager->takeSnapshot(false));
        f.play(c.steps);
        EXPECT_EQ(f.rewindAll(), c.places);
    }
}

// A place loaded from a file is where the history begins, and the save point of its page
// (reached after a page clear that the file was saved at) joins it as long as the reader is not
// asked and no text is written; once either happened, the next save point keeps it to go back
// to. A page clear after it keeps it once text was written, asked or not: pages that go on by
// themselves after the load are places of their own.
TEST(ContextManagerTest, ASavePointJoinsTheLoadedPlaceUntilTheReaderIsAsked) {
    const struct {
        const char* afterLoad;
        std::vector<std::uint32_t> places;
    } cases[] = {
        {"S", {}},          // the page's save point joins the place loaded
        {"tS", {1}},        // text shown first: the loaded page stays
        {"tStSt", {5, 1}},  // and so does every page that begins with a save point
        {"tSPtSP", {6, 1}}, // or with a save point and a page clear
        {"Sw", {}},         // the reader asked after the save point changes nothing
        {"wS", {1}},        // the reader asked first: the loaded place stays
        {"SwP", {5}},       // the next page keeps the joined place
        {"tP", {1}},        // a page that wrote its text and went on by itself
        {"tPtPt", {5, 1}},  // and every such page after it
        {"StP", {5}},       // the place its save point joined
        {"wP", {1}},        // a page that asked the reader
        {"P", {}},          // a page clear before anything is shown joins it
        {"PtP", {5}},       // and the page it begins is one place with it
        {"tPStP", {6, 1}},  // the next page's save point joins its page clear
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterLoad);
        CountedFixture f;
        ASSERT_TRUE(f.manager->takeSnapshot(false));
        f.play("P");
        ASSERT_TRUE(f.manager->saveFile(f.dir.file("p.sdt")));
        f.play("StwPSw");
        ASSERT_TRUE(f.manager->loadFile(f.dir.file("p.sdt")));
        EXPECT_FALSE(f.manager->hasHistory());
        EXPECT_EQ(f.first.value, 1u);
        f.play(c.afterLoad);
        EXPECT_EQ(f.rewindAll(), c.places);
    }
}

TEST(ContextManagerTest, QuickSavesRotateByMissingFileThenOldestDate) {
    Fixture f;
    nov::ContextSummarizerDate::setClockForTest(&steppingClock);
    f.manager->setQuickFileCount(3);
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    std::vector<std::string> written;
    for (int i = 0; i < 5; ++i) {
        g_now = 1000 + i;
        std::string name = f.manager->nextQuickSaveFileName();
        written.push_back(name.substr(name.rfind('/') + 1));
        ASSERT_TRUE(f.manager->saveFile(name));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"quick0.sdt", "quick1.sdt", "quick2.sdt",
                                                 "quick0.sdt", "quick1.sdt"}));
    auto list = f.manager->listQuickSaveFiles();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, f.manager->quickFileName(1));
    EXPECT_EQ(list[1].path, f.manager->quickFileName(0));
    EXPECT_EQ(list[2].path, f.manager->quickFileName(2));
}

// Crash safety: a save stopped before the rename, and saves into a folder that cannot be
// written, leave the old file as it was and loadable.
TEST(ContextManagerTest, InterruptedAndImpossibleSavesKeepTheOldFile) {
    Fixture f;
    f.first.value = 3;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    ASSERT_TRUE(f.manager->saveSystemContext());
    const std::string game = f.dir.read("a.sdt");
    const std::string system = f.dir.read("persists.cfg");
    f.first.value = 4;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    f.system.value = 8;

    std::string temp;
    kelp::io::AtomicFileOutputStream::setBeforeRenameHook([&](const std::string& path) {
        temp = path;
        return false;
    });
    EXPECT_FALSE(f.manager->saveFile(f.dir.file("a.sdt")));
    EXPECT_FALSE(f.manager->saveSystemContext());
    kelp::io::AtomicFileOutputStream::setBeforeRenameHook(nullptr);
    EXPECT_FALSE(temp.empty());
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(f.dir.read("a.sdt"), game);
    EXPECT_EQ(f.dir.read("persists.cfg"), system);

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(f.dir.str().c_str(), 0555), 0);
        EXPECT_FALSE(f.manager->saveFile(f.dir.file("a.sdt")));
        EXPECT_FALSE(f.manager->saveSystemContext());
        ASSERT_EQ(::chmod(f.dir.str().c_str(), 0755), 0);
        EXPECT_EQ(f.dir.read("a.sdt"), game);
        EXPECT_EQ(f.dir.read("persists.cfg"), system);
    }
    // A full disk: the file size limit makes the writes fail part-way.
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool gameSaved = f.manager->saveFile(f.dir.file("a.sdt"));
        bool systemSaved = f.manager->saveSystemContext();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
        EXPECT_FALSE(gameSaved);
        EXPECT_FALSE(systemSaved);
        EXPECT_EQ(f.dir.read("a.sdt"), game);
        EXPECT_EQ(f.dir.read("persists.cfg"), system);
    }
    // A folder that does not exist.
    EXPECT_FALSE(f.manager->saveFile(f.dir.file("missing/a.sdt")));
    ASSERT_TRUE(f.manager->loadFile(f.dir.file("a.sdt")));
    EXPECT_EQ(f.first.value, 3u);
}

TEST(ContextManagerTest, AnUnreadableSystemFileIsMovedAsideAndTheHoldersReset) {
    Fixture f;
    f.dir.write("persists.cfg", "NOV5 SYSTEM CONTEXT FILE:Other:1");
    f.system.value = 50;
    EXPECT_FALSE(f.manager->loadSystemContext());
    EXPECT_EQ(f.system.value, 7u);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("persists.cfg")));
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
        if (entry.path().filename().string().starts_with("persists.cfg.bad-")) {
            ++kept;
            EXPECT_EQ(f.dir.read(entry.path().filename().string()),
                      "NOV5 SYSTEM CONTEXT FILE:Other:1");
        }
    }
    EXPECT_EQ(kept, 1);
    // A missing file is normal: nothing is moved.
    EXPECT_FALSE(f.manager->loadSystemContext());
}

TEST(ContextManagerTest, EnableGroupsAndTheProxy) {
    Fixture f;
    nov::UserSaveLoadProxy proxy(f.manager);
    f.manager->addGameHolder(&proxy, nov::GameHolderPlace::SaveLoadProxy);
    EXPECT_EQ(f.manager->gameHolders().size(), 6u);
    EXPECT_FALSE(proxy.saveGroup().isEnabled());
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    // Saving is refused while the scenario has not enabled it.
    EXPECT_FALSE(proxy.saveWithComment("c", f.dir.file("p.sdt")));
    proxy.saveGroup().setEnabled(true);
    proxy.setSnapshotBeforeSave(true);
    f.first.value = 66;
    ASSERT_TRUE(proxy.saveWithComment("c", f.dir.file("p.sdt")));
    auto summary = f.manager->readFileSummaries(f.dir.file("p.sdt"), nullptr);
    auto* comment = dynamic_cast<nov::ContextSummaryString*>(
        nov::findSummaryItem(summary.get(), "comment").get());
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->text, "c");
    // The groups' records in the snapshot: "UCE " 1 and "UCE " 0, then the proxy's 1.
    std::string snapshot = f.bytesOf(f.manager->currentSnapshot());
    EXPECT_EQ(snapshot.substr(snapshot.size() - 11), std::string("UCE \x01UCE \x00\x01", 11));
    // A load brings the switches of the file back.
    proxy.saveGroup().setEnabled(false);
    proxy.loadGroup().setEnabled(true);
    ASSERT_TRUE(proxy.loadFromFile(f.dir.file("p.sdt")));
    EXPECT_TRUE(proxy.saveGroup().isEnabled());
    EXPECT_FALSE(proxy.loadGroup().isEnabled());
    EXPECT_EQ(f.first.value, 66u);
}

TEST(ContextManagerTest, ScenarioFileNamesStayInTheSaveFolder) {
    struct Case {
        const char* name;
        bool contained;
    };
    for (Case c : {Case{"0", true}, Case{"sub/a.sdt", true}, Case{"a..b", true}, Case{"", false},
                   Case{"/etc/passwd", false}, Case{"..", false}, Case{"../x", false},
                   Case{"a/../../x", false}, Case{"a\\..\\x", false}, Case{"C:x", false},
                   Case{"\\x", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nov::isContainedContextFileName(c.name), c.contained);
    }
}

} // namespace

namespace {

TEST(ContextManagerTest, OptionFileNamesArePlainNamesOfTheSaveFolder) {
    struct Case {
        const char* name;
        bool plain;
    };
    for (Case c :
         {Case{"persists.cfg", true}, Case{".sdt", true}, Case{"slot", true}, Case{"a..b", true},
          Case{"", false}, Case{".", false}, Case{"..", false}, Case{"../persists.cfg", false},
          Case{"sub/a.sdt", false}, Case{"sub\\a.sdt", false}, Case{"/tmp/x", false},
          Case{"C:x", false}, Case{".sdt/../../x", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nov::isPlainContextFileName(c.name), c.plain);
    }
}

// A summarizer whose data cannot be made: the allocation fails.
class UnallocatableSummarizer : public nov::ContextSummarizerComment {
public:
    const char* getName() const override { return "huge"; }
    void writeData(kelp::io::OutputStream&) override { throw std::bad_alloc(); }
};

TEST(ContextManagerTest, ASaveThatRunsOutOfMemoryFailsAndKeepsThePreviousFile) {
    Fixture f;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    ASSERT_TRUE(f.manager->saveFile(f.dir.file("a.sdt")));
    const std::string before = f.dir.read("a.sdt");
    UnallocatableSummarizer huge;
    f.manager->addSummarizer(&huge);
    bool saved = true;
    EXPECT_NO_THROW(saved = f.manager->saveFile(f.dir.file("a.sdt")));
    EXPECT_FALSE(saved);
    EXPECT_EQ(f.dir.read("a.sdt"), before);
    f.manager->removeSummarizer(&huge);
}

TEST(ContextManagerTest, NoQuickFileCountStillListsTheQuickSave) {
    for (std::int32_t count : {0, -3, 1}) {
        SCOPED_TRACE(count);
        Fixture f;
        f.manager->setQuickFileCount(count);
        EXPECT_EQ(f.manager->quickFileCount(), 1);
        ASSERT_TRUE(f.manager->takeSnapshot(false));
        ASSERT_TRUE(f.manager->saveFile(f.manager->nextQuickSaveFileName()));
        const auto files = f.manager->listQuickSaveFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].path, f.manager->makePath("quick.sdt"));
    }
}

TEST(ContextManagerTest, LeftoversOfKilledSavesGoAndNothingElse) {
    Fixture f;
    f.manager->setSlotPrefix("slot");
    f.manager->setQuickPrefix("quick");
    f.manager->setQuickFileCount(3);
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"slot000.sdt.tmp.a1B2c3", true},
        {"slot119.sdt.tmp.XXXXXX", true},
        {"quick2.sdt.tmp.zzzzzz", true},
        {"quick.sdt.tmp.abcdef", true},
        {"persists.cfg.tmp.Q9q9Q9", true},
        {"onexit.sdt.tmp.000000", true},
        {"slot000.sdt", false},
        {"persists.cfg", false},
        {"slot000.sdt.tmp.abc", false},
        {"slot000.sdt.tmp.abc-ef", false},
        {"mine.sdt.tmp.abcdef", false},
        {"slotx.sdt.tmp.abcdef", false},
        {"slot000.dat.tmp.abcdef", false},
        {"user.log.tmp.abcdef", false},
        {"persists.cfg.tmp.abcdefg", false},
    };
    for (const Case& c : cases) {
        f.dir.write(c.name, "x");
    }
    EXPECT_EQ(f.manager->removeLeftoverTemporaryFiles({"persists.cfg", "onexit.sdt"}), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(f.dir.file(c.name)), !c.removed);
    }
}

TEST(ContextManagerTest, SaveFilesTakeTheirModeFromTheUmask) {
    Fixture f;
    ASSERT_TRUE(f.manager->takeSnapshot(false));
    const mode_t previous = ::umask(022);
    for (mode_t mask : {mode_t(027), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        ASSERT_TRUE(f.manager->saveFile(f.dir.file("g.sdt")));
        ASSERT_TRUE(f.manager->saveSystemContext());
        struct stat game {
        }, system{};
        ASSERT_EQ(::stat(f.dir.file("g.sdt").c_str(), &game), 0);
        ASSERT_EQ(::stat(f.dir.file("persists.cfg").c_str(), &system), 0);
        EXPECT_EQ(game.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(system.st_mode & 0777, 0666 & ~mask);
    }
    ::umask(previous);
}

TEST(ContextManagerTest, AChapterLongerThanTheReadersTakeIsCutOnACharacterBoundary) {
    const std::size_t limit = nov::kMaxSummaryTextBytes;
    const std::string kanji = "\x88\x9f"; // a double-byte character of code page 932
    struct Case {
        const char* what;
        int codePage;
        std::string text;
        std::size_t kept;
    };
    std::string doubles;
    while (doubles.size() < limit + 10) {
        doubles += kanji;
    }
    std::string utf8;
    while (utf8.size() < limit + 10) {
        utf8 += "\xe3\x81\x82"; // three bytes
    }
    // One single byte first: every character then straddles the limit's even offsets.
    const std::string shifted = "a" + doubles;
    const Case cases[] = {
        {"single bytes", 932, std::string(limit + 100, 'x'), limit},
        {"exactly the limit", 932, std::string(limit, 'y'), limit},
        {"double bytes", 932, doubles, limit},
        {"double bytes after one single", 932, shifted, limit - 1},
        {"short", 932, "Chapter 1", 9},
        {"UTF-8", 65001, utf8, limit - limit % 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelp::ScopedAcpForTesting acp(c.codePage);
        Fixture f;
        f.chapter.setText(c.text);
        EXPECT_EQ(f.chapter.text(), c.text.substr(0, c.kept));
        // The save is read back by the player, summaries and all.
        ASSERT_TRUE(f.manager->takeSnapshot(false));
        ASSERT_TRUE(f.manager->saveFile(f.dir.file("c.sdt")));
        auto summary = f.manager->readFileSummaries(f.dir.file("c.sdt"), nullptr);
        ASSERT_TRUE(summary);
        auto* chapter = dynamic_cast<nov::ContextSummaryString*>(
            nov::findSummaryItem(summary.get(), "chapter").get());
        ASSERT_NE(chapter, nullptr);
        EXPECT_EQ(chapter->text, f.chapter.text());
        f.chapter.setText("other");
        EXPECT_TRUE(f.manager->loadFile(f.dir.file("c.sdt")));
        EXPECT_EQ(f.chapter.text(), c.text.substr(0, c.kept));
    }
}

} // namespace

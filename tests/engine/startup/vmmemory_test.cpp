// The scenario's variables and the virtual machine's memory budget, end to end in the player:
// a game that fills the budget loads, refuses a save beyond it and restarts; variables that refer
// to each other go with every load and rewind that replaces them, and with the player at its end,
// also when the event manager's results hold a piece of them.

#include "engine/startup/startupharness.h"
#include "engine/startup/variableexprs.h"
#include "enginecore/eventmanager.h"
#include "fixtures/blockstorerounds.h"
#include "fixtures/objectgraphseeds.h"
#include "product/saveloadcmds.h"
#include "scenario/vm/typemanager.h"
#include "services/contextmanager.h"
#include "services/windows/mainmenu.h"
#include "ui/widgets/buttons.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// Types: 0 I8, 1 I32, 2 Game {a i32, self elemref, p objref, big objref, n i32, pad array of i8},
// 3 Sys {b i32}, 4 Node {next objref, data array 16 of i8}. "pad" makes the root as large as the
// test needs.
constexpr std::uint8_t kSelf = 1, kPair = 2, kBig = 3, kSize = 4;
constexpr std::uint32_t kNode = 4;

std::vector<std::pair<std::string, TypeDesc>> memoryTypes(std::uint32_t padBytes) {
    auto p = [](std::uint8_t id) { return TypeDesc::primitive(id); };
    return {{"I8", p(0)},
            {"I32", p(2)},
            {"Game", TypeDesc::record({{"a", p(2)},
                                       {"self", p(7)},
                                       {"p", p(6)},
                                       {"big", p(6)},
                                       {"n", p(2)},
                                       {"pad", TypeDesc::array(padBytes, p(0))}})},
            {"Sys", TypeDesc::record({{"b", p(2)}})},
            {"Node", TypeDesc::record({{"next", p(6)}, {"data", TypeDesc::array(16, p(0))}})}};
}

// Statements of one calculation (command 16): each leaves the stack as it found it.
Expr& setA(Expr& e, std::int32_t v) {
    return e.presetMember(0, 0).pushI32(v).storeI32();
}
Expr& addToB(Expr& e, std::int32_t v) {
    return e.presetMember(1, 0).presetMember(1, 0).loadI32().pushI32(v).addI32().storeI32();
}
// "self" refers to "a".
Expr& referToA(Expr& e) {
    return e.presetMember(0, kSelf).presetMember(0, 0).storeRef();
}
// A reference to member "next" of the node on the stack.
Expr& nextOf(Expr& e) {
    return e.refObject().pushI32(0).refRecordMember();
}
// "p" holds a new node whose "next" holds another, whose "next" holds the first.
Expr& makePair(Expr& e) {
    e.presetMember(0, kPair).newObject(kNode).storeObject();
    nextOf(e.presetMember(0, kPair).loadObject()).newObject(kNode).storeObject();
    nextOf(nextOf(e.presetMember(0, kPair).loadObject()).loadObject());
    return e.presetMember(0, kPair).loadObject().storeObject();
}
// "big" holds a new array of "n" bytes.
Expr& fillBig(Expr& e) {
    return e.presetMember(0, kBig).presetMember(0, kSize).loadI32().newArray(0).storeObject();
}
// "p" holds a new node whose "next" holds the game's root.
Expr& makeRecordOfTheRoot(Expr& e) {
    e.presetMember(0, kPair).newObject(kNode).storeObject();
    return nextOf(e.presetMember(0, kPair).loadObject()).pushPreset(0).storeObject();
}
// A reference to the first byte of the data of the node in "p".
Expr& firstByteOfPair(Expr& e) {
    return e.presetMember(0, kPair)
        .loadObject()
        .refObject()
        .pushI32(1)
        .refRecordMember()
        .pushI32(0)
        .refArrayElement();
}
Expr addToBAndSetA(std::int32_t b, std::int32_t a) {
    Expr e;
    addToB(e, b);
    return setA(e, a).halt();
}

std::int32_t member(nov::AppBase& app, std::uint8_t index) {
    drovm::Object* game = app.holder().variables->gameRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*game->type());
    drovm::ElementRef ref;
    ref.reset(game, static_cast<std::int32_t>(type.memberOffset(index)),
              type.memberType(index).get());
    return drovm::loadValue<std::int32_t>(ref.elementInt32());
}

drovm::Object* bigArray(nov::AppBase& app) {
    drovm::Object* game = app.holder().variables->gameRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*game->type());
    return drovm::loadObjectPointer(game->data() + type.memberOffset(kBig));
}

bool waitingAfter(nov::AppBase& app, const std::string& text) {
    const std::string history = historyBytes(app);
    return app.holder().text.clickCmdExecutor->state() == 1 && history.size() >= text.size() &&
           history.rfind(text) != std::string::npos;
}

// The game fills the memory budget to within less than the size of its root, saves, and loads
// that save (the player would otherwise have to make the new root beside the old state); then a
// save whose variables pass the budget fails to load and the game goes on as it was; then R
// restarts the game (Yes with Enter).
TEST_F(StartupTest, AGameAtTheMemoryBudgetLoadsRefusesASaveBeyondItAndRestarts) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    constexpr std::uint32_t kPad = 8192;
    ScenarioSpec spec;
    spec.types = memoryTypes(kPad);
    Expr fill;
    setA(fillBig(fill), 1).halt();
    spec.code = Script()
                    .text("start")
                    .command(96)
                    .command(16, {arg(1, fill)})
                    .command(71)
                    .command(64, {arg(1, str("full.sdt"))})
                    .text("filled")
                    .command(96)
                    .command(2, {arg(0, bAbove(0)), arg(1, address("over"))})
                    .command(16, {arg(1, addToBAndSetA(1, 2))})
                    .command(66, {arg(1, str("full.sdt"))})
                    .text("not loaded")
                    .command(96)
                    .label("over")
                    .text("over")
                    .command(96)
                    .command(16, {arg(1, addToBAndSetA(0, 3))})
                    .command(66, {arg(1, str("over.sdt"))})
                    .text("kept")
                    .command(96)
                    .end()
                    .build();
    spec.initialKeyMap = OptionNode::tuple().add(OptionNode::string("R:Scenario.Restart"));
    const std::string scenario = writeScenario(spec);

    std::int64_t fillBytes = 0, headroom = -1, rootBytes = 0, liveAtOver = 0, liveWhenKept = -1;
    std::int64_t bigWhenKept = -1;
    std::vector<std::int32_t> aAtFilled, bAtFilled;
    std::int32_t aWhenKept = -1, aAfterRestart = -1;
    Steps steps;
    auto& s = steps.steps;
    s.push_back([&](nov::AppBase& app) {
        if (!waitingAfter(app, "start")) {
            return false;
        }
        rootBytes = app.holder().variables->gameRoot()->dataSize();
        fillBytes = drovm::kMaxLiveObjectBytes - drovm::liveObjectBytes() - rootBytes / 2;
        drovm::Object* game = app.holder().variables->gameRoot();
        const auto& type = static_cast<const drovm::RecordType&>(*game->type());
        drovm::storeValue<std::int32_t>(game->data() + type.memberOffset(kSize),
                                        static_cast<std::int32_t>(fillBytes));
        pushClick(app, 320, 200);
        return true;
    });
    // Filled, then filled again after loading the save of that point.
    for (int i = 0; i < 2; ++i) {
        s.push_back([&](nov::AppBase& app) {
            if (!waitingAfter(app, "filled")) {
                return false;
            }
            aAtFilled.push_back(member(app, 0));
            bAtFilled.push_back(
                drovm::loadValue<std::int32_t>(app.holder().variables->systemRoot()->data()));
            headroom = drovm::kMaxLiveObjectBytes - drovm::liveObjectBytes();
            pushClick(app, 320, 200);
            return true;
        });
    }
    s.push_back([&](nov::AppBase& app) {
        if (!waitingAfter(app, "over")) {
            return false;
        }
        // A save of this game whose variables hold an array one byte beyond the budget.
        nov::ContextManager& manager = *app.holder().save.manager;
        std::vector<std::vector<std::uint8_t>> records = manager.holderRecords();
        std::string file =
            manager.gameTypeText() + '\0' + u32(0) +
            gameVariablesWithArray("Game", "big", std::uint32_t(drovm::kMaxLiveObjectBytes + 1));
        for (std::size_t i = 1; i < records.size(); ++i) {
            file.append(records[i].begin(), records[i].end());
        }
        std::ofstream(manager.makePath("over.sdt"), std::ios::binary) << file;
        liveAtOver = drovm::liveObjectBytes();
        pushClick(app, 320, 200);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        if (!waitingAfter(app, "kept")) {
            return false;
        }
        aWhenKept = member(app, 0);
        bigWhenKept = bigArray(app) != nullptr ? bigArray(app)->dataSize() : 0;
        liveWhenKept = drovm::liveObjectBytes();
        pushKey(app, SDLK_r, SDL_SCANCODE_R);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        nov::MessageBoxRuxImpl* box = openBox(app);
        if (box == nullptr || box->yesButton() == nullptr) {
            return false;
        }
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        if (openBox(app) != nullptr || !waitingAfter(app, "start") || bigArray(app) != nullptr) {
            return false;
        }
        aAfterRestart = member(app, 0);
        return true;
    });
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_GT(fillBytes, 0);
    // Nearer the budget than the size of the root: a root made beside this state would pass it.
    EXPECT_GE(headroom, 0);
    EXPECT_LT(headroom, rootBytes);
    // The second time after the load ("b", a system variable, counted the load).
    EXPECT_EQ(aAtFilled, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(bAtFilled, (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(log.debugContains("The saved game could not be loaded"));
    EXPECT_EQ(aWhenKept, 3);
    EXPECT_EQ(bigWhenKept, fillBytes);
    EXPECT_EQ(liveWhenKept, liveAtOver);
    EXPECT_EQ(aAfterRestart, 0);
    EXPECT_FALSE(log.debugContains(kelp::MessageCatalog::translate("Out of memory.")));
    kelp::rux::resetKeyCommandsForTesting();
}

// A game whose variables take some 100 KB (`extraNodes` nodes besides the root) loads its own
// save 200 times and rewinds 200 times, the reader clicking on each page between. `setUp` runs
// first and builds what refers across the state; the memory the game holds at its start, the
// most it held and what it held at the end are kept.
struct LoadAndRewindRounds {
    static constexpr std::uint32_t kPad = 100000;
    static constexpr std::int32_t kRounds = 200;

    static ScenarioSpec scenario(const std::vector<std::pair<std::uint16_t, Expr>>& setUp) {
        ScenarioSpec spec;
        spec.types = memoryTypes(kPad);
        Script script;
        for (const auto& [command, expression] : setUp) {
            script.command(command, {arg(command == 16 ? 1 : 0, expression)});
        }
        spec.code = script.command(71)
                        .command(64, {arg(1, str("round.sdt"))})
                        .command(2, {arg(0, bAbove(kRounds - 1)), arg(1, address("rewinds"))})
                        .command(16, {arg(1, addToBAndSetA(1, 2))})
                        .command(66, {arg(1, str("round.sdt"))})
                        .text("not loaded")
                        .command(96)
                        .label("rewinds")
                        .command(71)
                        .label("again")
                        .command(2, {arg(0, bAbove(2 * kRounds - 1)), arg(1, address("done"))})
                        .command(16, {arg(1, addToBAndSetA(1, 2))})
                        .text("page")
                        .command(96)
                        .command(71)
                        .command(176, {arg(0, str("Rewind"))})
                        .text("not rewound")
                        .command(96)
                        .label("done")
                        .text("done")
                        .command(96)
                        .end()
                        .build();
        spec.options.emplace_back("UserCmdRewind",
                                  OptionNode::map().add("MaxCount", OptionNode::integer(2)));
        return spec;
    }

    explicit LoadAndRewindRounds(std::int32_t extraNodes) : extraNodes(extraNodes) {}

    // One turn of the player: false once the game waits after "done" (or has stopped where it
    // should not), when `done` and the counts at the end are set.
    bool turn(nov::AppBase& app) {
        clock.advanceMs(2);
        if (++turns > 60000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        const auto& variables = app.holder().variables;
        if (base < 0) {
            // The blank root is there already; the game adds its nodes to it.
            base = drovm::liveObjectBytes();
            gameState = variables->gameRoot()->dataSize() +
                        extraNodes * variables->typeManager()->typeAt(kNode)->size();
        }
        most = std::max(most, drovm::liveObjectBytes());
        if (app.holder().text.clickCmdExecutor->state() != 1) {
            return true;
        }
        // Each page of the rewinding rounds asks the reader for a click, so that the save point
        // after it keeps the place rewound to for the next rewind.
        const std::string history = historyBytes(app);
        if (history.find("not ") == std::string::npos && !waitingAfter(app, "done")) {
            const std::uint64_t waits = app.holder().decoder->readerWaits();
            if (waits != clickedAtWait) {
                pushClick(app, 320, 200);
                clickedAtWait = waits;
            }
            return true;
        }
        done = waitingAfter(app, "done");
        atDone = drovm::liveObjectBytes();
        rounds = variables->systemRoot() != nullptr
                     ? drovm::loadValue<std::int32_t>(variables->systemRoot()->data())
                     : -1;
        aAtDone = member(app, 0);
        return false;
    }

    // The checks every round trip shares, once the player has ended.
    void expectWithinOneGameState(const LogCapture& log) const {
        EXPECT_TRUE(done);
        EXPECT_EQ(rounds, 2 * kRounds);
        EXPECT_EQ(aAtDone, 1);
        EXPECT_GT(gameState, kPad);
        EXPECT_LE(most - base, gameState) << "the highest count of live bytes";
        EXPECT_LE(atDone - base, gameState);
        EXPECT_EQ(drovm::liveObjectCount(), objectsBefore) << "objects left after the player ended";
        EXPECT_FALSE(log.debugContains(kelp::MessageCatalog::translate("Out of memory.")));
    }

    FakeClock clock{1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick};
    const std::int64_t objectsBefore = drovm::liveObjectCount();
    std::int32_t extraNodes;
    std::int64_t base = -1, most = 0, atDone = -1, gameState = 0;
    std::int32_t rounds = -1, aAtDone = -1;
    bool done = false;
    int turns = 0;
    std::uint64_t clickedAtWait = ~std::uint64_t{0};
};

// The game's root refers to its own member ("self" to "a") and holds two nodes that refer to
// each other: the virtual machine's memory stays within one game state all along (each load and
// rewind gives the replaced root back with everything it held), and every object is gone once
// the player has ended.
TEST_F(StartupTest, VariablesThatReferToEachOtherGoWithEveryLoadAndRewind) {
    probeWaitMs = 0;
    LoadAndRewindRounds rounds(2);
    Expr build;
    setA(makePair(referToA(build)), 1).halt();
    bool selfAtDone = false, pairAtDone = false;
    EXPECT_TRUE(run({"-s", writeScenario(LoadAndRewindRounds::scenario({{16, build}}))},
                    [&](nov::AppBase& app) {
                        if (rounds.turn(app)) {
                            return true;
                        }
                        drovm::Object* game = app.holder().variables->gameRoot();
                        const auto& type = static_cast<const drovm::RecordType&>(*game->type());
                        const drovm::RefValue self =
                            drovm::loadRefValue(game->data() + type.memberOffset(kSelf));
                        selfAtDone = self.object == game && self.offset == type.memberOffset(0);
                        drovm::Object* first =
                            drovm::loadObjectPointer(game->data() + type.memberOffset(kPair));
                        drovm::Object* second =
                            first != nullptr ? drovm::loadObjectPointer(first->data()) : nullptr;
                        pairAtDone =
                            second != nullptr && drovm::loadObjectPointer(second->data()) == first;
                        return false;
                    }));
    rounds.expectWithinOneGameState(log);
    EXPECT_TRUE(selfAtDone);
    EXPECT_TRUE(pairAtDone);
}

// The event manager's results (command 435) hold a reference into a record that refers back to
// the game's root: each load and each rewind replaces the variables before the event manager
// lets go of its reference, so the old state can go only once every holder is reset. The memory
// stays within one game state all along, and every object is gone once the player has ended.
TEST_F(StartupTest, VariablesThatAnEventResultHoldsGoWithEveryLoadAndRewind) {
    probeWaitMs = 0;
    LoadAndRewindRounds rounds(1);
    Expr build;
    setA(makeRecordOfTheRoot(build), 1).halt();
    Expr result;
    firstByteOfPair(result).halt();
    bool resultAtDone = false;
    EXPECT_TRUE(
        run({"-s", writeScenario(LoadAndRewindRounds::scenario({{16, build}, {435, result}}))},
            [&](nov::AppBase& app) {
                if (rounds.turn(app)) {
                    return true;
                }
                // The result still refers into the record of the live game, which refers to its
                // root.
                drovm::Object* game = app.holder().variables->gameRoot();
                const auto& type = static_cast<const drovm::RecordType&>(*game->type());
                drovm::Object* record =
                    drovm::loadObjectPointer(game->data() + type.memberOffset(kPair));
                const drovm::ElementRef& held = app.holder().eventManager->resultVariable(0);
                resultAtDone = record != nullptr && held.object() == record &&
                               drovm::loadObjectPointer(record->data()) == game;
                return false;
            }));
    rounds.expectWithinOneGameState(log);
    EXPECT_TRUE(resultAtDone);
}

// Scenario code alone replaces many reference slots at once, round after round (block stores of
// arrays of records over a copy that shares their nodes, beside fresh nodes whose count changes
// from round to round), with 2 and with 300 items: the player runs every round and the stores
// leave the copied values, every node held by both arrays.
TEST_F(StartupTest, BlockStoresOverSharedNodesRunRoundAfterRound) {
    namespace bs = quaven::fixtures::blockstore;
    const struct {
        std::int32_t items;
        std::int32_t rounds;
    } cases[] = {{2, 400}, {300, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.items << " items");
        probeWaitMs = 0;
        Script script;
        script.command(16, {arg(1, bs::setUp(c.items))})
            .label("round")
            .command(16, {arg(1, bs::round())})
            .command(2, {arg(0, bs::roundsBelow(c.rounds)), arg(1, address("round"))})
            .text("done")
            .command(96);
        ScenarioSpec spec;
        spec.types = bs::types();
        spec.code = script.end().build();
        std::int32_t rounds = -1;
        std::int32_t shared = 0;
        std::int32_t strings = 0;
        int turns = 0;
        EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
            if (++turns > 600000) {
                ADD_FAILURE() << "the rounds did not end";
                return false;
            }
            if (!waitingAfter(app, "done")) {
                return true;
            }
            drovm::Object* game = app.holder().variables->gameRoot();
            const auto& type = static_cast<const drovm::RecordType&>(*game->type());
            auto memberAt = [&](std::int32_t m) {
                return game->data() + type.memberOffset(static_cast<std::uint32_t>(m));
            };
            rounds = drovm::loadValue<std::int32_t>(memberAt(bs::kRound));
            drovm::Object* left = drovm::loadObjectPointer(memberAt(bs::kLeft));
            drovm::Object* right = drovm::loadObjectPointer(memberAt(bs::kRight));
            if (left == nullptr || right == nullptr) {
                return false;
            }
            const auto& arrayType = static_cast<const drovm::ArrayType&>(*left->type());
            const auto itemSize = arrayType.elementType()->size();
            for (std::int32_t i = 0; i < c.items; ++i) {
                const std::uint8_t* l = left->data() + i * itemSize;
                const std::uint8_t* r = right->data() + i * itemSize;
                drovm::Object* node = drovm::loadObjectPointer(l + drovm::kObjectRefWidth);
                if (node != nullptr && node == drovm::loadObjectPointer(r + drovm::kObjectRefWidth) &&
                    node->refCount() == 2) {
                    ++shared;
                }
                if (drovm::loadObjectPointer(l) != nullptr) {
                    ++strings;
                }
            }
            return false;
        }));
        EXPECT_EQ(rounds, c.rounds);
        EXPECT_EQ(shared, c.items);
        EXPECT_EQ(strings, 0);
        EXPECT_FALSE(log.debugContains("Failed to evaluate expression"));
    }
}

// A record that a system variable ("record" of Sys) holds, with a string "name" and a number "n",
// made on the first start, then pages 1 to 3, each after a page clear and a save point; saving
// and rewinding are on, with the keys of rewinding and of quick saves and loads, and "Restart" in
// the right button's menu. Either a record of its own, entered as a frame (command 18 with the
// object) at every start, or the game record itself.
// Types: 0 I8, 1 I32, 2 Game {a i32, name objref, n i32}, 3 Sys {b i32, record objref},
// 4 Record {name objref, n i32}.
constexpr std::uint8_t kSysRecord = 1;
constexpr std::uint32_t kRecord = 4;

enum class SystemHolds { ARecordAsAFrame, TheGameRecord };

// Where "name" is in the record the system variable holds ("n" follows it).
std::uint32_t nameMemberOf(SystemHolds holds) {
    return holds == SystemHolds::TheGameRecord ? 1 : 0;
}

Expr& recordMember(Expr& e, std::int32_t index) {
    return e.presetMember(1, kSysRecord).loadObject().refObject().pushI32(index).refRecordMember();
}

ScenarioSpec systemRecordScenario(SystemHolds holds) {
    auto p = [](std::uint8_t id) { return TypeDesc::primitive(id); };
    Expr make;
    if (holds == SystemHolds::TheGameRecord) {
        make.presetMember(1, kSysRecord).pushPreset(0).storeObject();
    } else {
        make.presetMember(1, kSysRecord).newObject(kRecord).storeObject();
    }
    const auto name = static_cast<std::int32_t>(nameMemberOf(holds));
    recordMember(make, name).pushString(0, "kept").storeObject();
    recordMember(make, name + 1).pushI32(5).storeI32();
    addToB(make, 1).halt();
    Script script;
    script.command(65, {arg(0, boolean(true))})
        .command(67, {arg(0, boolean(true))})
        .command(2, {arg(0, bAbove(0)), arg(1, address("enter"))})
        .command(16, {arg(1, make)})
        .label("enter");
    if (holds == SystemHolds::ARecordAsAFrame) {
        script.command(18, {arg(1, Expr().presetMember(1, kSysRecord).loadObject().halt())});
    }
    for (std::int32_t k = 1; k <= 3; ++k) {
        script.command(538).command(71).command(16, {arg(1, startup::setA(k))}).text("page").command(96);
    }
    ScenarioSpec spec;
    spec.types = {{"I8", p(0)},
                  {"I32", p(2)},
                  {"Game", TypeDesc::record({{"a", p(2)}, {"name", p(6)}, {"n", p(2)}})},
                  {"Sys", TypeDesc::record({{"b", p(2)}, {"record", p(6)}})},
                  {"Record", TypeDesc::record({{"name", p(6)}, {"n", p(2)}})}};
    spec.code = script.end().build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(5)));
    spec.initialKeyMap = OptionNode::tuple()
                             .add(OptionNode::string("BackSpace:Scenario.Rewind"))
                             .add(OptionNode::string("F5:Scenario.QuickSave"))
                             .add(OptionNode::string("F9:Scenario.QuickLoad"))
                             .add(OptionNode::string("MouseRButton:Scenario.MainMenu"));
    spec.options.emplace_back(
        "MainMenu", OptionNode::map().add("Items", OptionNode::tuple().add(
                                                       OptionNode::string("Restart"))));
    return spec;
}

// The system record as a hook reads it, and the frame stack beside it.
struct SystemRecord {
    bool present = false;
    std::string name;
    std::int32_t n = -1;
    std::size_t frames = 0;
    bool operator==(const SystemRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SystemRecord& r) {
    return out << (r.present ? "record" : "no record") << " name \"" << r.name << "\" n " << r.n
               << ", " << r.frames << " frame(s)";
}

SystemRecord systemRecord(nov::AppBase& app, std::uint32_t nameMember) {
    const auto& variables = app.holder().variables;
    SystemRecord seen;
    seen.frames = variables->frames().size();
    drovm::Object* sys = variables->systemRoot();
    if (sys == nullptr) {
        return seen;
    }
    const auto& sysType = static_cast<const drovm::RecordType&>(*sys->type());
    drovm::Object* record = drovm::loadObjectPointer(sys->data() + sysType.memberOffset(kSysRecord));
    if (record == nullptr) {
        return seen;
    }
    seen.present = true;
    const auto& type = static_cast<const drovm::RecordType&>(*record->type());
    drovm::Object* name =
        drovm::loadObjectPointer(record->data() + type.memberOffset(nameMember));
    seen.name = name != nullptr ? drovm::byteArrayToString(name) : "(none)";
    seen.n = drovm::loadValue<std::int32_t>(record->data() + type.memberOffset(nameMember + 1));
    return seen;
}

void clickOnComponent(nov::AppBase& app, const kelp::imagecompo::Component* c) {
    int x = c->bounds().width / 2;
    int y = c->bounds().height / 2;
    for (; c->parent() != nullptr; c = c->parent()) {
        x += c->x();
        y += c->y();
    }
    pushClick(app, x, y);
}

// The record a system variable holds (one of its own, entered as a frame, which stays on the
// frame stack while the reader is at page 2; or the game record itself) outlives the game state:
// at page 2 F9 loads the quick save of page 1 (F5 there, the load confirmed with Enter),
// BackSpace rewinds to page 1, or the menu's "Restart" (right click, the entry, Yes with Enter)
// starts the game again. Each replaces the game's state and frames, and the record keeps its
// string and its number (the record of its own back on the frame stack at page 1); the system
// file the player writes at its end holds them too (read by the next start).
TEST_F(StartupTest, ARecordASystemVariableHoldsKeepsItsMembersThroughLoadRewindAndRestart) {
    enum class Operation { QuickLoad, Rewind, Restart };
    const struct {
        const char* name;
        SystemHolds holds;
        Operation operation;
    } cases[] = {{"frame quickload", SystemHolds::ARecordAsAFrame, Operation::QuickLoad},
                 {"frame rewind", SystemHolds::ARecordAsAFrame, Operation::Rewind},
                 {"frame restart", SystemHolds::ARecordAsAFrame, Operation::Restart},
                 {"game quickload", SystemHolds::TheGameRecord, Operation::QuickLoad},
                 {"game rewind", SystemHolds::TheGameRecord, Operation::Rewind},
                 {"game restart", SystemHolds::TheGameRecord, Operation::Restart}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SystemRecord kept{true, "kept", 5,
                                c.holds == SystemHolds::ARecordAsAFrame ? 1u : 0u};
        const std::uint32_t nameMember = nameMemberOf(c.holds);
        // A system file of this case's own.
        std::string data = std::string("data-") + c.name;
        std::replace(data.begin(), data.end(), ' ', '-');
        ::setenv("XDG_DATA_HOME", dir.file(data).c_str(), 1);
        kelp::rux::resetKeyCommandsForTesting();
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        const std::string scenario = writeScenario(systemRecordScenario(c.holds));
        SystemRecord atPage1, after;
        std::vector<std::int32_t> pages;
        std::string quickFile;
        bool operated = false, clickedAfterSave = false, chosen = false;
        int turns = 0, confirmTurns = 0, boxTurns = 0, menuTurns = 0;
        ClickWaits waits;
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            if (++turns > 60000) {
                ADD_FAILURE() << "stuck at pages " << ::testing::PrintToString(pages)
                              << " menu " << menuTurns << " chosen " << chosen;
                return false;
            }
            const auto& h = app.holder();
            if (h.productSave.quickLoad->confirmWindow() != nullptr) {
                if (++confirmTurns == 10) {
                    pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                }
                return true;
            }
            if (openBox(app) != nullptr) {
                if (++boxTurns == 10) {
                    pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                }
                return true;
            }
            const auto& menu = h.windows.mainMenu;
            if (menu->window() != nullptr) {
                if (++menuTurns == 5 && !chosen) {
                    for (const auto& item : menu->window()->items()) {
                        if (item.first->getName() == "Restart") {
                            clickOnComponent(app, item.button.get());
                            chosen = true;
                        }
                    }
                    if (!chosen) {
                        ADD_FAILURE() << "no Restart entry in the menu";
                        return false;
                    }
                }
                return true;
            }
            if (!quickFile.empty() && !clickedAfterSave) {
                if (std::filesystem::exists(quickFile)) {
                    clickedAfterSave = true;
                    pushClick(app, 320, 200);
                }
                return true;
            }
            if (!waits.settled(app)) {
                return true;
            }
            const std::int32_t page = gameVariable(h);
            pages.push_back(page);
            if (operated) {
                after = systemRecord(app, nameMember);
                return false;
            }
            if (page == 1) {
                atPage1 = systemRecord(app, nameMember);
                if (c.operation == Operation::QuickLoad) {
                    quickFile = h.save.manager->nextQuickSaveFileName();
                    pushKey(app, SDLK_F5, SDL_SCANCODE_F5);
                } else {
                    pushClick(app, 320, 200);
                }
                return true;
            }
            operated = true;
            switch (c.operation) {
            case Operation::QuickLoad:
                pushKey(app, SDLK_F9, SDL_SCANCODE_F9);
                break;
            case Operation::Rewind:
                pushKey(app, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
                break;
            case Operation::Restart:
                pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
                break;
            }
            return true;
        }));
        EXPECT_EQ(pages, (std::vector<std::int32_t>{1, 2, 1}));
        EXPECT_EQ(atPage1, kept);
        EXPECT_EQ(after, kept);
        EXPECT_EQ(boxTurns > 0, c.operation == Operation::Restart) << "the question of Restart";

        // The next start reads the system file the first one wrote at its end.
        kelp::rux::resetKeyCommandsForTesting();
        SystemRecord stored;
        ClickWaits nextWaits;
        turns = 0;
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            if (++turns > 60000) {
                ADD_FAILURE() << "the next start stuck";
                return false;
            }
            if (!nextWaits.settled(app)) {
                return true;
            }
            stored = systemRecord(app, nameMember);
            return false;
        }));
        EXPECT_EQ(stored, kept) << "the system file";
        EXPECT_FALSE(log.debugContains("Failed to evaluate expression"));
    }
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace

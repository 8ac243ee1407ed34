// Scenario code whose block stores replace many reference slots at once while the possible cycle
// roots fill up: passes, at a bound or at every safe point, never meet an object that a store has
// let go of half-way, and the values after the stores are those of the copied side. A bound set
// below what one store notes brings a pass due inside every store on purpose: it must wait for
// the safe point after the store.

#include "fixtures/blockstorerounds.h"
#include "platform/text/acpoverride.h"
#include "scenario/codereader.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
namespace bs = quaven::fixtures::blockstore;

// Switches the pass at every safe point on or off for one scope.
class PassMode {
public:
    explicit PassMode(bool everySafePoint) : before_(drovm::cyclePassAtEverySafePoint()) {
        drovm::setCyclePassAtEverySafePoint(everySafePoint);
    }
    ~PassMode() { drovm::setCyclePassAtEverySafePoint(before_); }
    PassMode(const PassMode&) = delete;
    PassMode& operator=(const PassMode&) = delete;

private:
    bool before_;
};

drovm::Object* member(drovm::Object* record, std::int32_t i) {
    const auto& type = static_cast<const drovm::RecordType&>(*record->type());
    return drovm::loadObjectPointer(record->data() + type.memberOffset(static_cast<std::uint32_t>(i)));
}

// Member m of item i of an array of items.
drovm::Object* itemMember(drovm::Object* array, std::int32_t i, std::int32_t m) {
    const auto& type = static_cast<const drovm::ArrayType&>(*array->type());
    const auto& item = static_cast<const drovm::RecordType&>(*type.elementType());
    return drovm::loadObjectPointer(array->data() + type.memberOffset(static_cast<std::uint32_t>(i)) +
                                    item.memberOffset(static_cast<std::uint32_t>(m)));
}

TEST(BlockStores, ManySlotsReplacedAtOnceWhilePassesComeDue) {
    const struct {
        std::int32_t items;
        std::int32_t rounds;
        bool everySafePoint;
        // The pass bound set before each round (0: as the passes leave it).
        std::size_t bound;
    } cases[] = {{2, 600, false, 0},  {300, 60, false, 0}, {300, 60, false, 150},
                 {2, 200, true, 0},   {300, 20, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.items << " items, " << c.rounds << " rounds"
                                          << (c.everySafePoint ? ", a pass at every safe point"
                                                               : "")
                                          << (c.bound != 0 ? ", a pass due inside each store"
                                                           : ""));
        PassMode mode(c.everySafePoint || drovm::cyclePassAtEverySafePoint());
        quaven::test::LogCapture log;
        kelp::ScopedAcpForTesting acp(932);
        ScratchDir dir("blockstores");
        Script script;
        script.label("setup").expr(bs::setUp(c.items)).label("round").expr(bs::round());
        const std::string path = Qel5Writer()
                                     .charChunk(932, 932, 932)
                                     .dtde(bs::types())
                                     .vari(bs::kGameType, bs::kSysType)
                                     .code(script.end().build())
                                     .ends()
                                     .writeFile(dir.file("blockstores.qel5"));
        const std::int64_t objects = drovm::liveObjectCount();
        {
            auto reader = std::make_shared<nov::QelReader>();
            ASSERT_TRUE(reader->read(path));
            nov::VariableManager variables(reader);
            nov::CodeReader code(*reader, variables);
            code.evaluateVoid(static_cast<std::int32_t>(script.positionOf("setup")));
            // Between the rounds' instructions each node is held by both arrays, and by nothing
            // else: a pass that meets another count has run inside a store.
            bool watching = true;
            std::int32_t passesInsideAStore = 0;
            drovm::CycleBarriers watch([&](std::vector<drovm::Object*>&) {
                drovm::Object* left = watching ? member(variables.gameRoot(), bs::kLeft) : nullptr;
                for (std::int32_t i = 0; left != nullptr && i < c.items; ++i) {
                    if (itemMember(left, i, 1)->refCount() != 2) {
                        ++passesInsideAStore;
                        return;
                    }
                }
            });
            const auto round = static_cast<std::int32_t>(script.positionOf("round"));
            for (std::int32_t r = 0; r < c.rounds; ++r) {
                if (c.bound != 0) {
                    drovm::collectCycles();
                    drovm::setCyclePassBoundForTesting(c.bound);
                }
                code.evaluateVoid(round);
            }
            watching = false;
            EXPECT_EQ(passesInsideAStore, 0);
            ASSERT_TRUE(log.boxes().empty()) << log.boxes().front();
            drovm::Object* game = variables.gameRoot();
            drovm::Object* left = member(game, bs::kLeft);
            drovm::Object* right = member(game, bs::kRight);
            ASSERT_NE(left, nullptr);
            ASSERT_NE(right, nullptr);
            for (std::int32_t i = 0; i < c.items; ++i) {
                ASSERT_EQ(itemMember(left, i, 0), nullptr) << i;
                ASSERT_NE(itemMember(left, i, 1), nullptr) << i;
                ASSERT_EQ(itemMember(left, i, 1), itemMember(right, i, 1)) << i;
                // Each node: both arrays.
                ASSERT_EQ(itemMember(left, i, 1)->refCount(), 2) << i;
            }
            // Nothing waits but cycles, and there are none: the roots, both arrays, the nodes
            // and the last round's fresh nodes with their array.
            const std::int64_t fresh = (c.rounds - 1) * 7 % 5 + 1;
            drovm::collectCycles();
            EXPECT_EQ(drovm::liveObjectCount() - objects, 2 + 2 + c.items + 1 + fresh);
        }
        drovm::collectCycles();
        EXPECT_EQ(drovm::liveObjectCount(), objects);
    }
}

} // namespace

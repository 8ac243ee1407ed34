// Garbage cycles cut loose while the game state fills the memory budget to within a few bytes:
// scenario code that asks for one node is refused only until a pass at a refusal, paid from the
// credit that the possible roots and the refusals build up, has freed them, whatever lives
// beside them (a long list, a wide array that waits among the possible roots) and however often
// it happens.

#include "fixtures/ringnearbudget.h"
#include "platform/text/acpoverride.h"
#include "scenario/codereader.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/cyclecollector.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
namespace nb = quaven::fixtures::nearbudget;

// The refusals a cut-loose garbage cycle may cost before an allocation succeeds.
constexpr int kMostRefusals = 64;

struct NearBudgetCase {
    const char* name;
    nb::Shape shape;
    // Cuts of the same shape, one after the other, the budget filled again for each.
    int cuts = 1;
};

TEST(NearTheBudget, GarbageCutLooseGoesWithinAFewRefusals) {
    const NearBudgetCase cases[] = {
        {"a ring of 100", {.ringNodes = 100}},
        {"a ring of 1000", {.ringNodes = 1000}},
        {"a ring of 100 beside a list of 100000", {.ringNodes = 100, .listNodes = 100000}},
        {"a ring of 1000 beside a list of 100000", {.ringNodes = 1000, .listNodes = 100000}},
        {"twenty rings of 100", {.ringNodes = 100, .rings = 20}},
        {"five rings of 1000", {.ringNodes = 1000, .rings = 5}},
        {"a ring of 100 off a wide array", {.ringNodes = 100, .holderSlots = 100000}},
        {"a ring of 1000 off a wide array, beside a list",
         {.ringNodes = 1000, .listNodes = 100000, .holderSlots = 100000}},
        {"a ring of 1000 cut five times", {.ringNodes = 1000}, 5},
        {"three rings of 300 off a wide array, cut five times",
         {.ringNodes = 300, .rings = 3, .holderSlots = 50000},
         5},
    };
    for (const NearBudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        quaven::test::LogCapture log;
        kelp::ScopedAcpForTesting acp(932);
        quaven::test::ScratchDir dir("nearbudget");
        Script script;
        script.label("allocate").expr(nb::allocateNode());
        const std::string path = Qel5Writer()
                                     .charChunk(932, 932, 932)
                                     .dtde(nb::types())
                                     .vari(nb::kGameType, nb::kSysType)
                                     .code(script.end().build())
                                     .ends()
                                     .writeFile(dir.file("nearbudget.qel5"));
        const std::int64_t objects = drovm::liveObjectCount();
        {
            auto reader = std::make_shared<nov::QelReader>();
            ASSERT_TRUE(reader->read(path));
            nov::VariableManager variables(reader);
            nov::CodeReader code(*reader, variables);
            const auto allocate = static_cast<std::int32_t>(script.positionOf("allocate"));
            std::int32_t made = 0;
            for (int cut = 0; cut < c.cuts; ++cut) {
                SCOPED_TRACE(::testing::Message() << "cut " << cut + 1);
                nb::fillAndCut(variables, c.shape);
                const std::int64_t withRings = drovm::liveObjectCount();
                int refusals = 0;
                for (;;) {
                    code.evaluateVoid(allocate);
                    drovm::ElementRef counter;
                    const auto& game =
                        static_cast<const drovm::RecordType&>(*variables.gameRoot()->type());
                    counter.reset(variables.gameRoot(),
                                  static_cast<std::int32_t>(game.memberOffset(nb::kMade)),
                                  game.memberType(nb::kMade).get());
                    if (drovm::loadValue<std::int32_t>(counter.elementInt32()) > made) {
                        ++made;
                        break;
                    }
                    ++refusals;
                    ASSERT_LE(refusals, kMostRefusals) << "the garbage kept the budget full";
                }
                EXPECT_LE(refusals, kMostRefusals);
                // A ring whose pass freed it is gone; the rings that the pass left wait for the
                // next one, and nothing else went.
                EXPECT_LE(drovm::liveObjectCount(), withRings - c.shape.ringNodes);
                drovm::collectCycles();
                EXPECT_EQ(drovm::liveObjectCount(), withRings - nb::ringObjects(c.shape));
                nb::dropFill(variables);
            }
        }
        drovm::collectCycles();
        EXPECT_EQ(drovm::liveObjectCount(), objects);
    }
}

} // namespace

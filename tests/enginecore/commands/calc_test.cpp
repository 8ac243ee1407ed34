// The calculation commands 16-24 and 26-29.

#include "enginecore/calccmdexecutor.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/randomgenerator.h"

#include <climits>
#include <cmath>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// Adds one to a game variable and leaves the value given: a condition with a side effect.
Expr countedCondition(std::int32_t member, bool value) {
    // The member index is narrowed to the byte presetMember takes. The expression loads the
    // member, adds one, stores it back and only then pushes value, so each evaluation of the
    // condition shows up as one more in the variable.
    auto m = static_cast<std::uint8_t>(member);
    return Expr()
        .presetMember(0, m)
        .presetMember(0, m)
        .loadI32()
        .pushI32(1)
        .addI32()
        .storeI32()
        .pushI32(value ? 1 : 0)
        .halt();
}

// One calculation command run to the end of the code.
struct Calc {
    // Builds a script that holds only this command followed by the end, so run() executes just
    // that command with its tagged arguments.
    explicit Calc(std::uint16_t id, std::vector<Arg> args)
        : Calc(Script().command(id, std::move(args)).end()) {}
    // The executor is created in the body because it needs the harness's variables. It shares the
    // random generator with the test, and the decoder is given a reference to it, so it has to
    // stay alive for every turn the test runs.
    explicit Calc(const Script& script) : h(script) {
        random = std::make_shared<nov::RandomGenerator>();
        calc = std::make_unique<nov::CalcCmdExecutor>(h.variables, random);
        h.decoder->registerExecutor(*calc);
    }
    // runToEnd gives a positive count once the decoder reaches its end, so this also checks that
    // the script terminated.
    void run() { EXPECT_GT(h.runToEnd(), 0); }
    EngineHarness h;
    std::shared_ptr<nov::RandomGenerator> random;
    std::unique_ptr<nov::CalcCmdExecutor> calc;
};

TEST(CalcTest, TheTableEnumeratesItsIds) {
    Calc c(Script().end());
    std::vector<std::int32_t> ids;
    // commandId returns 0 past the last entry, and that ends the loop; with the thirteen ids
    // listed below, index 13 is the first zero.
    for (std::int32_t i = 0; c.calc->commandId(i) != 0; ++i) {
        ids.push_back(c.calc->commandId(i));
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29}));
    EXPECT_EQ(c.calc->commandId(13), 0);
}

TEST(CalcTest, GuardedEvaluationRunsOnlyTheChosenExpressions) {
    {
        // Command 16 pairs each tag-0 condition with the tag-1 expressions after it. True, false,
        // true runs the first and third increments and skips the second.
        Calc c(16, {arg(0, boolean(true)), arg(1, increment(vA)), arg(0, boolean(false)),
                    arg(1, increment(vB)), arg(0, boolean(true)), arg(1, increment(vC))});
        c.run();
        EXPECT_EQ(c.h.intVar(vA), 1);
        EXPECT_EQ(c.h.intVar(vB), 0);
        EXPECT_EQ(c.h.intVar(vC), 1);
    }
    {
        // Expressions before the first condition are skipped; after the first true one only
        // its own expressions run, and later conditions are not even evaluated.
        Calc c(17,
               {arg(1, increment(vA)), arg(0, countedCondition(vC, false)), arg(1, increment(vA)),
                arg(0, countedCondition(vC, true)), arg(1, increment(vB)),
                arg(0, countedCondition(vC, true)), arg(1, increment(vA))});
        // Trace: the leading increment of vA comes before any condition and is skipped. The first
        // condition is false, so its increment of vA is skipped too. The second is true and runs
        // vB's increment. The third condition is never evaluated, which leaves vC at 2.
        c.run();
        EXPECT_EQ(c.h.intVar(vA), 0);
        EXPECT_EQ(c.h.intVar(vB), 1);
        EXPECT_EQ(c.h.intVar(vC), 2) << "conditions evaluated";
    }
    EXPECT_TRUE(Calc(16, {}).h.log.boxes().empty());
}

TEST(CalcTest, FramesAreEnteredAndLeftWithTheirType) {
    // Tag 0 gives the frame type for both 18, which enters, and 19, which leaves. Each turn below
    // runs one command, so each check sees the frame stack after exactly one of them.
    Script script = Script()
                        .command(18, {arg(0, num(tFrameA))})
                        .command(19, {arg(0, num(tFrameB))}) // another type: kept
                        .command(19, {arg(0, num(tFrameA))})
                        .command(19, {arg(0, num(tFrameA))}) // empty
                        .command(18, {arg(0, num(tFrameA)), arg(2, address("sub"))})
                        .label("back")
                        .end()
                        .label("sub")
                        .command(19) // no type index: an error, and the scenario goes on
                        .command(18, {arg(0, num(999))})
                        .command(4) // unregistered here: skipped
                        .end();
    Calc c(script);
    c.h.decoder->start();
    TickingClock::turn();
    // After the first 18, one frame of type tFrameA is on the stack.
    EXPECT_EQ(c.h.variables->frames().size(), 1u);
    TickingClock::turn();
    // Leaving with tFrameB does not match the top frame: the frame stays and a message box reports
    // the mismatch.
    EXPECT_EQ(c.h.variables->frames().size(), 1u);
    ASSERT_EQ(c.h.log.boxes().size(), 1u);
    EXPECT_NE(c.h.log.boxes()[0].find("lost consistency"), std::string::npos);
    TickingClock::turn();
    // The matching leave pops the only frame.
    EXPECT_TRUE(c.h.variables->frames().empty());
    TickingClock::turn();
    ASSERT_EQ(c.h.log.boxes().size(), 2u);
    // A leave on an empty stack is reported in a message box and the scenario goes on.
    EXPECT_NE(c.h.log.boxes()[1].find("Auto variable stack is empty"), std::string::npos);
    TickingClock::turn();
    // Command 18 with an address at tag 2 enters a frame and also calls. The call stack holds the
    // position of "back" and reading continues at "sub".
    EXPECT_EQ(c.h.variables->frames().size(), 1u);
    ASSERT_EQ(c.h.decoder->codeReader().callStack().size(), 1u);
    EXPECT_EQ(c.h.decoder->codeReader().callStack()[0],
              static_cast<std::int32_t>(script.positionOf("back")));
    EXPECT_EQ(c.h.decoder->codeReader().position(),
              static_cast<std::int32_t>(script.positionOf("sub")));
    c.run();
    // The 19 without a type and the 18 with type 999 are both rejected with the same message.
    // Command 4 has no executor here and does not return, so the frame entered by the call is
    // still there at the end.
    ASSERT_EQ(c.h.log.boxes().size(), 4u);
    EXPECT_NE(c.h.log.boxes()[2].find("Invalid type index."), std::string::npos);
    EXPECT_NE(c.h.log.boxes()[3].find("Invalid type index."), std::string::npos);
    EXPECT_EQ(c.h.variables->frames().size(), 1u);
}

TEST(CalcTest, RandomNumbers) {
    {
        // With equal bounds only one draw is possible.
        Calc c(21, {arg(0, varRef(vA)), arg(1, num(5)), arg(2, num(5))});
        c.run();
        EXPECT_EQ(c.h.intVar(vA), 5);
    }
    {
        // The same seed gives the same draws; -1 seeds with the time.
        Calc c(Script()
                   .command(20, {arg(0, num(7))})
                   .command(21, {arg(0, varRef(vA)), arg(1, num(0)), arg(2, num(1000000))})
                   .command(20, {arg(0, num(-1))})
                   .command(21, {arg(0, varRef(vB)), arg(1, num(0)), arg(2, num(1000000))})
                   .command(21, {arg(1, num(0))}) // no reference: no draw
                   .command(21, {arg(0, varRef(vC)), arg(1, num(10)), arg(2, num(1))})
                   .end());
        // This clock gives the time that a seed of -1 uses, so the draw made after that seed is
        // predictable.
        c.calc->setClockForTesting([] { return std::int64_t{1234567}; });
        c.run();
        // The expected values come from a second generator seeded the same way. The command
        // without a reference draws nothing, so vC takes the value right after vB's. Bounds given
        // as 10 and 1 match a draw between 1 and 10.
        nov::RandomGenerator expected;
        expected.seed(7);
        EXPECT_EQ(c.h.intVar(vA), expected.nextInt(0, 1000000));
        expected.seed(1234567);
        EXPECT_EQ(c.h.intVar(vB), expected.nextInt(0, 1000000));
        EXPECT_EQ(c.h.intVar(vC), expected.nextInt(1, 10)) << "bounds in either order";
    }
}

TEST(CalcTest, DateAndTimeFields) {
    // 2024-01-03 12:00 UTC, a Wednesday in every time zone within eleven hours of it.
    const std::int64_t wednesdayNoon = 1704283200;
    struct Case {
        std::optional<std::int32_t> selector;
        std::int32_t expected;
    };
    // Each case gives the tag-1 selector and the value expected in vA. Selector 0 gives the year
    // 2024, 1 the month 1, 2 the day 3, and 3 gives 3 for the Wednesday. No selector, 7 and -1
    // leave the preset -7 untouched.
    for (Case k : {Case{2, 3}, Case{0, 2024}, Case{1, 1}, Case{3, 3}, Case{std::nullopt, -7},
                   Case{7, -7}, Case{-1, -7}}) {
        SCOPED_TRACE(k.selector.value_or(-100));
        std::vector<Arg> args = {arg(0, varRef(vA))};
        if (k.selector) {
            args.push_back(arg(1, num(*k.selector)));
        }
        Calc c(22, args);
        c.calc->setClockForTesting([&] { return wednesdayNoon; });
        // vA is preset to -7 so that a selector that writes nothing can be told apart from one
        // that writes 0.
        c.h.member(vA).setInt(-7);
        c.run();
        EXPECT_EQ(c.h.intVar(vA), k.expected);
    }
}

TEST(CalcTest, Strings) {
    {
        // Command 23 appends each tag-1 text and tag-2 number in argument order: "a", then -12 in
        // decimal, then "b".
        Calc c(23, {arg(0, varRef(vS)), arg(1, str("a")), arg(2, num(-12)), arg(1, str("b"))});
        c.run();
        EXPECT_EQ(c.h.stringVar(vS), "a-12b");
    }
    {
        Calc c(Script()
                   .command(24, {arg(0, varRef(vA)), arg(1, str("xy")), arg(1, str("hello"))})
                   .command(24, {arg(0, varRef(vB))})
                   .end());
        // Command 24 stores a length into its reference. vB, preset to 9, becomes 0 when no text
        // is given. For the two texts vA gets 5, the length of "hello", not of "xy" or of both
        // together.
        c.h.member(vB).setInt(9);
        c.run();
        EXPECT_EQ(c.h.intVar(vA), 5);
        EXPECT_EQ(c.h.intVar(vB), 0);
    }
    struct Repeat {
        std::int32_t count;
        std::int32_t code;
        std::string expected;
    };
    for (const Repeat& r :
         {Repeat{3, 65, "AAA"}, Repeat{-4, 65, ""}, Repeat{2, 0x142, "BB"}, Repeat{0, 65, ""}}) {
        Calc c(28, {arg(0, varRef(vS)), arg(1, num(r.count)), arg(2, num(r.code))});
        c.run();
        EXPECT_EQ(c.h.stringVar(vS), r.expected) << r.count;
    }
    {
        // A count of INT_MAX is cut to kMaxRepeatCount and a debug note is logged. With no code
        // argument, the text is filled with spaces.
        Calc c(28, {arg(0, varRef(vS)), arg(1, num(INT_MAX))});
        c.run();
        EXPECT_EQ(c.h.stringVar(vS).size(), std::size_t(nov::CalcCmdExecutor::kMaxRepeatCount));
        EXPECT_EQ(c.h.stringVar(vS).substr(0, 2), "  ");
        EXPECT_TRUE(c.h.log.debugContains("too long"));
    }
}

TEST(CalcTest, NumberConversions) {
    {
        // Command 26 converts the integer -7 into the real variable.
        Calc c(26, {arg(0, varRef(vD)), arg(1, num(-7))});
        c.run();
        EXPECT_EQ(c.h.realVar(vD), -7.0);
    }
    struct Case {
        double value;
        std::int32_t mode;
        std::int32_t expected;
        bool overflow;
    };
    const double nan = std::nan("");
    // Modes, read from the expected values: 0 rounds toward zero (2.5 to 2, -2.5 to -2), 1 toward
    // minus infinity (-2.5 to -3), and 2 toward plus infinity (2.5 to 3). Mode 9 writes 0 without
    // overflow. Values beyond the int range write the nearest limit and set the flag, even
    // 2147483647.5, while -2147483648.0 fits exactly. NaN writes the tag-4 fallback 41 and sets
    // the flag.
    for (Case k : {Case{2.5, 0, 2, false}, Case{2.5, 1, 2, false}, Case{2.5, 2, 3, false},
                   Case{-2.5, 0, -2, false}, Case{-2.5, 1, -3, false}, Case{-2.5, 2, -2, false},
                   Case{2.5, 9, 0, false}, Case{3e10, 0, INT_MAX, true},
                   Case{-3e10, 1, INT_MIN, true}, Case{2147483647.5, 0, INT_MAX, true},
                   Case{-2147483648.0, 0, INT_MIN, false}, Case{nan, 0, 41, true}}) {
        SCOPED_TRACE(std::to_string(k.value) + " mode " + std::to_string(k.mode));
        Calc c(27, {arg(0, varRef(vA)), arg(1, realValue(k.value)), arg(2, num(k.mode)),
                    arg(3, varRef(vFlag)), arg(4, num(41))});
        // The flag starts opposite to the expected result, so each case shows that the flag was
        // written.
        c.h.member(vFlag).setBool(!k.overflow);
        c.run();
        EXPECT_EQ(c.h.intVar(vA), k.expected);
        EXPECT_EQ(c.h.flagVar(vFlag), k.overflow);
    }
    {
        // Without a value nothing is written.
        Calc c(27, {arg(0, varRef(vA)), arg(3, varRef(vFlag))});
        // vA is preset to 5 to show that leaving out tag 1 keeps its old value.
        c.h.member(vA).setInt(5);
        c.run();
        EXPECT_EQ(c.h.intVar(vA), 5);
    }
}

TEST(CalcTest, SquareRootAndTrigonometry) {
    // Each result tag from 16 to 19 uses the latest value before it. Tag 16 stores the square root
    // of the tag-0 value. The tag-1 angle gives 1.0 for 90 under tag 18 and for 45 under tag 19.
    // Both tags aimed at the integer vA leave it at 0.
    Calc c(29, {arg(1, realValue(90)), arg(18, varRef(vD)), arg(0, realValue(2)),
                arg(16, varRef(vA)), arg(0, realValue(0)), arg(17, varRef(vA))});
    c.run();
    EXPECT_NEAR(c.h.realVar(vD), 1.0, 1e-12);
    EXPECT_EQ(c.h.intVar(vA), 0) << "a real is not stored into an integer variable";

    Calc d(Script()
               .command(29, {arg(0, realValue(2)), arg(16, varRef(vD))})
               .command(29, {arg(1, realValue(45)), arg(19, varRef(vD))})
               .end());
    // The script runs turn by turn so that vD can be checked after each command, since both
    // commands write to it.
    d.h.decoder->start();
    TickingClock::turn();
    EXPECT_NEAR(d.h.realVar(vD), std::sqrt(2.0), 1e-12);
    TickingClock::turn();
    EXPECT_NEAR(d.h.realVar(vD), 1.0, 1e-12);
}

} // namespace

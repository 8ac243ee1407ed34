// The seed programs of the code evaluation fuzzer are written by the bytecode assembler; run
// with --write-corpus to rewrite them.
#include "fixtures/vmevalseeds.h"
#include "scenario/exec/vmharness.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

using quaven::test::VmHarness;

TEST(VmEvalSeedCorpus, MatchesTheAssembler) {
    quaven::test::checkSeedCorpus("vmeval", quaven::fixtures::vmEvalSeeds());
}

// The seeds run as they say, so that the fuzzer starts from code that gets far. The element
// types they use (0 for bytes, 2 for 32-bit integers) are the same in the test scenario.
TEST(VmEvalSeedCorpus, SeedsRunAsWritten) {
    auto seeds = quaven::fixtures::vmEvalSeeds();
    auto firstInt = [](nov::CodeReader& code) {
        code.skipCodeUnit();
        code.readCommandId();
        code.readTag();
        return code.evaluateInt();
    };
    {
        VmHarness vm(seeds.at("arithmetic.bin"));
        EXPECT_EQ(firstInt(vm.code()), 20);
        EXPECT_TRUE(vm.errors().empty());
    }
    {
        VmHarness vm(seeds.at("loop.bin"));
        EXPECT_EQ(firstInt(vm.code()), 10);
        EXPECT_TRUE(vm.errors().empty());
    }
    {
        VmHarness vm(seeds.at("strings.bin"));
        nov::CodeReader& code = vm.code();
        EXPECT_EQ(code.readText(), "Hello");
        code.skipCodeUnit();
        code.readCommandId();
        code.readTag();
        EXPECT_EQ(code.readString(), "abcdef");
        EXPECT_TRUE(vm.errors().empty());
    }
    {
        // The invalid opcode is logged; the next argument still reads.
        VmHarness vm(seeds.at("invalid-opcode.bin"));
        nov::CodeReader& code = vm.code();
        EXPECT_EQ(firstInt(code), 0);
        EXPECT_EQ(code.readTag(), 1);
        EXPECT_EQ(code.evaluateInt(), 6);
        EXPECT_EQ(vm.errors().size(), 1u);
    }
}

} // namespace

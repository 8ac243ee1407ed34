// The code reader: code units of each width, message text, argument lists, the evaluators'
// typed results, the call stack and its saved record.

#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/codepointer.h"
#include "scenario/exec/vmharness.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// "Nihon" in code page 932.
const std::string kNihon932 = "\x93\xfa\x96\x7b";
const char* kNihonUtf8 = "\xe6\x97\xa5\xe6\x9c\xac";

// Code page 12000 reads in four-byte units, so "ab" spans 8 bytes; readText stops at the command
// unit 27 without consuming it, and peekCodeUnit reads that unit without moving the position.
TEST(CodeReaderUnitsTest, TextEndsOnTheCommandUnitWithoutTakingIt) {
    VmHarness vm(Script(12000).text("ab").command(5).end());
    nov::CodeReader& code = vm.code();
    EXPECT_EQ(code.unitWidth(), 4u);
    EXPECT_EQ(code.readText(), "ab");
    EXPECT_EQ(code.position(), 8);
    // 27 is the unit that opens a command; the escape test below skips it before reading the
    // command id.
    EXPECT_EQ(code.peekCodeUnit(), 27u);
    EXPECT_EQ(code.position(), 8);
}

// Code page 1200 reads in two-byte units: "a" takes bytes 0 and 1 and the lone byte at 2 is less
// than a unit. A partial unit, a negative position and a position past the code all peek as 26,
// the end unit.
TEST(CodeReaderUnitsTest, LessThanAUnitLeftReadsAsTheEnd) {
    VmHarness vm(Script(1200).text("a").raw("\x41"));
    nov::CodeReader& code = vm.code();
    EXPECT_EQ(code.peekCodeUnit(), u'a');
    code.setPosition(2);
    EXPECT_EQ(code.peekCodeUnit(), 26u);
    code.setPosition(-1);
    EXPECT_EQ(code.peekCodeUnit(), 26u);
    code.setPosition(100);
    EXPECT_EQ(code.peekCodeUnit(), 26u);
    // At an out-of-range position readText returns empty text and leaves the position where it
    // was, here 100.
    EXPECT_EQ(code.readText(), "");
    EXPECT_EQ(code.position(), 100);
    // Text stops before the partial unit.
    code.setPosition(0);
    EXPECT_EQ(code.readText(), "a");
    EXPECT_EQ(code.position(), 2);
}

// The builder is given UTF-8 for every script code page; readText is expected to return code page
// 932 text in each case, followed by the end unit.
TEST(CodeReaderUnitsTest, TextIsConvertedToTheSystemCodePage) {
    for (int codePage : {932, 1200, 12000}) {
        VmHarness vm(Script(codePage).text(kNihonUtf8).end());
        EXPECT_EQ(vm.code().readText(), kNihon932) << codePage;
        EXPECT_EQ(vm.code().peekCodeUnit(), 26u) << codePage;
    }
}

// The caller drives a command: skip the escape unit, read the id, then alternate readTag and an
// evaluation until tag 255. Parameterless evaluateInt runs the expression at the current position
// and leaves the reader after it, so the next readTag finds the following tag.
TEST(CodeReaderUnitsTest, CommandEscapeInEveryUnitWidth) {
    for (int codePage : {932, 1200, 12000}) {
        VmHarness vm(Script(codePage)
                         .text("x")
                         .command(300, {arg(0, Expr().pushI32(42).halt()),
                                        arg(9, Expr().pushI32(1).pushI32(2).addI32().halt())})
                         .text("y")
                         .end());
        nov::CodeReader& code = vm.code();
        EXPECT_EQ(code.readText(), "x");
        ASSERT_EQ(code.peekCodeUnit(), 27u);
        code.skipCodeUnit();
        EXPECT_EQ(code.readCommandId(), 300);
        EXPECT_EQ(code.readTag(), 0);
        EXPECT_EQ(code.evaluateInt(), 42);
        EXPECT_EQ(code.readTag(), 9);
        // The second argument computes 1 + 2 = 3.
        EXPECT_EQ(code.evaluateInt(), 3);
        // Tag 255 closes the argument list; the text after the command then reads normally.
        EXPECT_EQ(code.readTag(), 255);
        EXPECT_EQ(code.readText(), "y");
        EXPECT_EQ(code.peekCodeUnit(), 26u);
        EXPECT_TRUE(vm.errors().empty());
    }
}

TEST(CodeReaderUnitsTest, ScriptLayoutOfACommand) {
    // Unit 27 in two bytes, the id 0x0102, tag 3, count 1, halt, the list's end, unit 26.
    EXPECT_EQ(Script(1200).command(0x0102, {arg(3, Expr().halt())}).end().build(),
              std::string("\x1b\x00\x02\x01\x03\x01\x00\xff\xff\x1a\x00", 11));
    // A code page 12000 unit is written as four little-endian bytes: 0x12345 becomes 45 23 01 00.
    EXPECT_EQ(Script(12000).unit(0x12345).build(), std::string("\x45\x23\x01\x00", 4));
}

TEST(CodeReaderUnitsTest, SkipArguments) {
    // A list that is only the end byte is one byte long.
    VmHarness only(Script().raw("\xff").end());
    // Reading the single end byte leaves the position at 1.
    only.code().skipArguments();
    EXPECT_EQ(only.code().position(), 1);

    // Arguments are skipped unevaluated, broken ones included.
    VmHarness full(Script()
                       .command(3, {arg(0, Expr().op(0x00)), rawArg(4, u16(2) + "\x01\x02"),
                                    arg(7, Expr().label("l").jump("l"))})
                       .end());
    // Skip the escape unit and the id so that the reader is at the first tag.
    full.code().skipCodeUnit();
    full.code().readCommandId();
    // Each argument carries a two-byte byte count, as the layout test shows, so skipArguments
    // steps over the invalid opcode 0x00 and the endless jump without running them and logs
    // nothing.
    full.code().skipArguments();
    EXPECT_EQ(full.code().peekCodeUnit(), 26u);
    EXPECT_TRUE(full.errors().empty());

    // A list cut short ends at the end of the code.
    VmHarness cut(Script().raw(std::string("\x00\x10", 2)));
    cut.code().skipArguments();
    // skipArguments stops at the code's end, position 2, rather than reading past it.
    EXPECT_EQ(cut.code().position(), 2);
    EXPECT_EQ(cut.code().peekCodeUnit(), 26u);
}

// ---- typed results

TEST(CodeReaderResultsTest, ScalarResults) {
    // Five labelled expressions, each evaluated through every typed reader below to show which
    // result kinds each reader accepts.
    Script script = Script()
                        .label("double")
                        .expr(Expr().pushF64(2.5).halt())
                        .label("int64")
                        .expr(Expr().pushI64((std::int64_t{1} << 53) + 1).halt())
                        .label("float")
                        .expr(Expr().pushF32(0.5f).halt())
                        .label("two")
                        .expr(Expr().pushI32(2).halt())
                        .label("object")
                        .expr(Expr().pushPreset(0).halt());
    VmHarness vm(script);
    nov::CodeReader& code = vm.code();
    // Maps a label to the byte position of the expression that follows it, for the position-taking
    // evaluators.
    auto at = [&](const char* label) {
        return static_cast<std::int32_t>(script.positionOf(label));
    };
    // evaluateInt does not convert a double result; it yields 0.
    EXPECT_EQ(code.evaluateInt(at("double")), 0);
    EXPECT_EQ(code.evaluateReal(at("double")), 2.5);
    // 2^53 + 1 has no exact double, so the int64 result reads as 2^53 = 9007199254740992.
    EXPECT_EQ(code.evaluateReal(at("int64")), 9007199254740992.0);
    // An int64 result also reads as 0 through evaluateInt, like a double.
    EXPECT_EQ(code.evaluateInt(at("int64")), 0);
    EXPECT_EQ(code.evaluateReal(at("float")), 0.5);
    EXPECT_EQ(code.evaluateReal(at("two")), 2.0);
    // An int32 result of 2 counts as true, while the double 2.5 counts as false.
    EXPECT_TRUE(code.evaluateBool(at("two")));
    EXPECT_FALSE(code.evaluateBool(at("double")));
    EXPECT_EQ(code.evaluateReal(at("object")), 0.0);
    EXPECT_EQ(code.evaluateString(at("two")), "");
    EXPECT_FALSE(code.evaluateObject(at("two")));
    EXPECT_TRUE(code.evaluateReference(at("object")).empty());
    // None of these mismatched reads logs an error.
    EXPECT_TRUE(vm.errors().empty());
}

// Each case pairs the harness's string code page with a string of one width and the expected name
// text.
TEST(CodeReaderResultsTest, NameStringsTakeTheLowByteOfUnitsOfTheStringWidth) {
    struct Case {
        int stringCodePage;
        Expr program;
        std::string expected;
    };
    // Worked cases: width 2 units 0x0141 and 0x0042 keep their low bytes 0x41 and 0x42, giving
    // "AB"; width 4 unit 0x1234561 keeps 0x61, giving "ab". Width-1 text in page 932 is kept byte
    // for byte.
    std::vector<Case> cases = {
        {1200, Expr().pushString(kI16, u16(0x0141) + u16(0x0042), 2), "AB"},
        {12000, Expr().pushString(kI32, u32(0x1234561) + u32(0x62), 4), "ab"},
        {932, Expr().pushString(kI8, kNihon932), kNihon932},
        // Another width than the code page's reads as empty.
        {932, Expr().pushString(kI16, u16(0x41), 2), ""},
        {1200, Expr().pushString(kI8, "ab"), ""},
        {1200, Expr().pushNull(), ""},
    };
    for (const Case& c : cases) {
        // The case's program is copied so that halt can be appended; the second harness argument
        // sets the string code page.
        VmHarness vm(Script().expr(Expr(c.program).halt()), c.stringCodePage);
        EXPECT_EQ(vm.code().evaluateString(0), c.expected) << c.stringCodePage;
    }
}

TEST(CodeReaderResultsTest, NativeStringsAreConverted) {
    std::string nihon16 = u16(0x65e5) + u16(0x672c);
    VmHarness utf16(Script().expr(Expr().pushString(kI16, nihon16, 2).halt()), 1200);
    // Two 16-bit units under string code page 1200 come back as code page 932 text.
    EXPECT_EQ(utf16.code().readNativeString(), kNihon932);
    // readNativeString evaluates at the current position, 0, and leaves the reader past the
    // expression, here the end of the code.
    EXPECT_EQ(utf16.code().position(), static_cast<std::int32_t>(utf16.code().codeLength()));

    VmHarness sjis(Script().expr(Expr().pushString(kI8, kNihon932).halt()), 932);
    EXPECT_EQ(sjis.code().readNativeString(), kNihon932);
}

// The first expression yields a reference to member gA of preset 0, the second a null object
// reference.
TEST(CodeReaderResultsTest, ReferencesAreTrackedAndWriteTheVariable) {
    VmHarness vm(Script()
                     .expr(Expr().presetMember(0, gA).halt())
                     .expr(Expr().pushNull().refObject().halt()));
    nov::CodeReader& code = vm.code();
    {
        drovm::ElementRef a = code.readReference();
        ASSERT_FALSE(a.empty());
        // A live reference is linked into the variables' tracked ring; the first one read is the
        // ring's next entry.
        EXPECT_EQ(vm.variables().trackedRing().next(), &a);
        // Writing through the reference changes the game member itself.
        a.setInt(77);
        EXPECT_EQ(drovm::loadValue<std::int32_t>(vm.member(gA).elementInt32()), 77);

        drovm::ElementRef null = nov::readReferenceArgument(code);
        EXPECT_TRUE(null.empty());
        // Even an empty reference is linked into the ring, right after a.
        EXPECT_EQ(a.next(), &null);
    }
    // After both references go out of scope at the block's end, the game object's held count is 1.
    EXPECT_EQ(vm.game()->heldCount(), 1);
}

TEST(CodeReaderResultsTest, ObjectsAreCountedForTheCaller) {
    VmHarness vm(Script().expr(Expr().pushString(kI8, "obj").halt()));
    // readObject hands back an ObjectPtr that holds the one count on the new byte array.
    drovm::ObjectPtr object = vm.code().readObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->heldCount(), 1);
    EXPECT_EQ(drovm::byteArrayToString(object.get()), "obj");
}

// ---- call stack and record

TEST(CodeReaderCallStackTest, The65thPushDropsTheOldest) {
    VmHarness vm(Script().end());
    // Positions 0 to 64 are pushed, 65 in all.
    for (std::int32_t i = 0; i < 65; ++i) {
        vm.code().pushReturnPosition(i);
    }
    // The stack keeps at most 64 entries; the 65th push drops the oldest, 0, so 1 is at the front
    // and 64 at the back.
    ASSERT_EQ(vm.code().callStack().size(), 64u);
    EXPECT_EQ(vm.code().callStack().front(), 1);
    EXPECT_EQ(vm.code().callStack().back(), 64);
}

// Builds a scenario of two ten-unit texts; save, position and load turn the reader's record and
// single code pointers into byte strings so that expected records can be assembled and fed back.
class CodeReaderRecordTest : public testing::Test {
protected:
    CodeReaderRecordTest() : vm_(Script().text("0123456789").text("abcdefghij").end()) {}

    std::string save() {
        kelp::io::ByteArrayOutputStream out;
        vm_.code().save(out);
        return std::string(out.view());
    }
    std::string position(std::int32_t at) {
        kelp::io::ByteArrayOutputStream out;
        // The scenario-based encoding of one code position, the same form the record uses for the
        // current position and for each stack entry.
        nov::writeCodePointer(out, vm_.scenario(), at);
        return std::string(out.view());
    }
    bool load(const std::string& record) {
        kelp::io::MemoryInputStream in(record.data(), record.size());
        return vm_.code().load(in);
    }

    VmHarness vm_;
};

TEST_F(CodeReaderRecordTest, EmptyCallStack) {
    vm_.code().setPosition(3);
    // A record is the tag "CoRd", the current position, a 32-bit depth and one position per stack
    // entry; an empty stack writes a depth of 0 and nothing after it.
    EXPECT_EQ(save(), "CoRd" + position(3) + u32(0));
}

TEST_F(CodeReaderRecordTest, RoundTrip) {
    vm_.code().setPosition(12);
    vm_.code().pushReturnPosition(4);
    vm_.code().pushReturnPosition(15);
    std::string record = save();
    // Stack entries are written oldest first, 4 then 15.
    EXPECT_EQ(record, "CoRd" + position(12) + u32(2) + position(4) + position(15));
    // reset puts the position at 0 and empties the call stack, so the values checked after load
    // can only come from the record.
    vm_.code().reset();
    EXPECT_EQ(vm_.code().position(), 0);
    EXPECT_TRUE(vm_.code().callStack().empty());
    EXPECT_TRUE(load(record));
    EXPECT_EQ(vm_.code().position(), 12);
    EXPECT_EQ(vm_.code().callStack(), (std::vector<std::int32_t>{4, 15}));
}

TEST_F(CodeReaderRecordTest, RefusedRecords) {
    vm_.code().pushReturnPosition(9);
    // A wrong tag is refused before anything changes: the pushed return position is still there.
    EXPECT_FALSE(load("CoRx" + position(3) + u32(0)));
    EXPECT_EQ(vm_.code().callStack().size(), 1u);

    // The position is replaced and the stack emptied before the depth is refused.
    std::string deep = "CoRd" + position(5) + u32(65);
    for (int i = 0; i < 65; ++i) {
        deep += position(1);
    }
    EXPECT_FALSE(load(deep));
    EXPECT_EQ(vm_.code().position(), 5);
    EXPECT_TRUE(vm_.code().callStack().empty());
    // A depth of 0xffffffff is refused from the count alone, with no entries behind it and no
    // exception.
    EXPECT_FALSE(load("CoRd" + position(5) + u32(0xffffffff)));

    // A depth of 2 with only one entry runs off the stream, which throws rather than returning
    // false; so does a tag cut to three bytes.
    EXPECT_THROW(load("CoRd" + position(5) + u32(2) + position(1)), kelp::io::IOFormatException);
    EXPECT_THROW(load("CoR"), kelp::io::IOFormatException);
}

TEST(CodeReaderReloadTest, ANewCodeBlockKeepsThePosition) {
    VmHarness vm(Script().expr(Expr().pushI32(1).halt()));
    // Registered as a listener, the reader is told when the scenario reloads its code.
    vm.scenario().addListener(&vm.code());
    vm.code().setPosition(2);
    vm.code().pushReturnPosition(1);
    std::string path = vm.scenario().path();
    // The same scenario with other code.
    VmHarness other(Script().expr(Expr().pushI32(2).halt()));
    // The other harness's scenario file overwrites this one's, so reload reads different bytes
    // from the same path.
    std::filesystem::copy_file(other.scenario().path(), path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(vm.scenario().reload());
    // The position and the call stack survive the reload, while evaluation at 0 now runs the new
    // code and yields 2.
    EXPECT_EQ(vm.code().position(), 2);
    EXPECT_EQ(vm.code().callStack().size(), 1u);
    EXPECT_EQ(vm.code().evaluateInt(0), 2);
    vm.scenario().removeListener(&vm.code());
}

} // namespace

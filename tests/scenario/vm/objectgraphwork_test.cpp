// Writing and reading object graphs costs time by the bytes they hold, not by the member counts
// their types claim.
#include "fixtures/boundedworkseeds.h"
#include "fixtures/graphtypes.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/vm/object.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vm/objectwriter.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "scenario/vmobjects.h"
#include "vmtesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace drovm;

TEST(ObjectGraphWork, MembersWithoutBytesAreNotWalked) {
    // A record whose arrays count two billion elements of types without bytes: an empty
    // tuple, and arrays of those.
    auto empty = std::make_shared<TupleType>(std::vector<TypePtr>{});
    auto many = makeArrayType(empty, 0x7FFFFFFF);
    auto manyOfMany = makeArrayType(makeArrayType(many, 0x7FFFFFFF), 0x7FFFFFFF);
    auto holder = std::make_shared<RecordType>(std::vector<RecordType::Member>{
        {"before", quaven::test::prim(kInt32)},
        {"many", many},
        {"manyOfMany", manyOfMany},
        {"after", quaven::test::prim(kInt16)}});
    TypeManager types;
    types.registerType(holder, "Holder");
    ObjectPtr object = newObject(holder);
    storeValue<std::int32_t>(object->data() + holder->memberOffset(0), -2);
    storeValue<std::int16_t>(object->data() + holder->memberOffset(3), 300);

    kelp::io::ByteArrayOutputStream out;
    ObjectWriter writer(types, out);
    writer.addObject(object.get());
    writer.finish();

    // Finishing at all depends on neither the writer nor the reader stepping through the claimed
    // elements one by one.
    const std::string bytes(out.view());
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    nov::ObjectReaderKelpIOStreamBase source(in);
    ObjectReader reader(source, types);
    reader.readAll();
    ASSERT_EQ(reader.objectCount(), 1u);
    const Object* back = reader.objectAt(0).get();
    EXPECT_EQ(loadValue<std::int32_t>(back->data() + holder->memberOffset(0)), -2);
    EXPECT_EQ(loadValue<std::int16_t>(back->data() + holder->memberOffset(3)), 300);
}

TEST(ObjectGraphWork, InputsThatOnceTookSecondsAreHandled) {
    // Each seed is read with either error kind tolerated, and every object made before a failure
    // is written out again.
    static const auto types = quaven::fixtures::graphFuzzTypes();
    for (const std::string& bytes : {quaven::fixtures::objectGraphHugeEmptyMembers40(),
                                     quaven::fixtures::objectGraphHugeEmptyMembers190()}) {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        nov::ObjectReaderKelpIOStreamBase source(in);
        ObjectReader reader(source, *types);
        try {
            reader.readAll();
        } catch (const VMException&) {
        } catch (const kelp::io::IOException&) {
        }
        std::vector<ObjectPtr> objects;
        for (std::uint32_t i = 0; i < reader.objectCount(); ++i) {
            objects.push_back(reader.objectAt(i));
        }
        kelp::io::ByteArrayOutputStream out;
        ObjectWriter writer(*types, out);
        for (const ObjectPtr& object : objects) {
            writer.addObject(object.get());
        }
        EXPECT_NO_THROW(writer.finish());
        // The rewritten graph must stay under 4096 bytes, so empty members cost nothing in the
        // output either.
        EXPECT_LT(out.size(), 4096u);
        quaven::test::cutReferences(objects);
    }
}

} // namespace

namespace {

// Counts what the reader asks of its source.
class CountingSource : public nov::ObjectReaderKelpIOStreamBase {
public:
    using ObjectReaderKelpIOStreamBase::ObjectReaderKelpIOStreamBase;
    // Counts u32 reads and tracks the largest single readBytes request, the two ways the reader
    // could spend work on a claimed size.
    std::uint32_t readU32() override {
        ++wordReads;
        return ObjectReaderKelpIOStreamBase::readU32();
    }
    void readBytes(void* buffer, std::uint64_t count) override {
        largestRun = std::max(largestRun, count);
        ObjectReaderKelpIOStreamBase::readBytes(buffer, count);
    }
    std::uint64_t wordReads = 0;
    std::uint64_t largestRun = 0;
};

TEST(ObjectGraphWork, SavedTypesLargerThanTheStreamFailBeforeTheirObjectIsRead) {
    // One unnamed array object is written with a small count, then the count in its saved type
    // is raised to 32 million: the few bytes of the graph cannot hold such an object, so the
    // reader must fail without making it or walking its elements.
    constexpr std::int32_t kWritten = 0x1234;
    constexpr std::uint32_t kClaimed = 0x02000000;
    struct Case {
        const char* name;
        int kind;
    };
    // The same check runs for int32 elements and for object reference elements.
    for (const Case& c : {Case{"numbers", kInt32}, Case{"object references", kObjectRef}}) {
        SCOPED_TRACE(c.name);
        auto array = makeArrayType(quaven::test::prim(c.kind), kWritten);
        TypeManager types;
        ObjectPtr object = newObject(array);
        kelp::io::ByteArrayOutputStream out;
        ObjectWriter writer(types, out);
        writer.addObject(object.get());
        writer.finish();

        std::string bytes(out.view());
        // The written count 0x1234, low byte first. It must occur exactly once, so that the patch
        // can only change the saved array count.
        const std::string written("\x34\x12\x00\x00", 4);
        std::size_t at = bytes.find(written);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(written, at + 1), std::string::npos);
        // The patch writes kClaimed in host byte order. For int32 elements, 0x02000000 of them
        // claim 128 MiB, far beyond the stream.
        std::memcpy(bytes.data() + at, &kClaimed, 4);

        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        CountingSource source(in);
        ObjectReader reader(source, types);
        // The reader must fail before making any object, with no single read of 1 MiB or more and
        // fewer than 64 u32 reads.
        EXPECT_THROW(reader.readAll(), kelp::io::IOFormatException);
        EXPECT_EQ(reader.objectCount(), 0u);
        EXPECT_LT(source.largestRun, 1u << 20);
        EXPECT_LT(source.wordReads, 64u);
    }
}

} // namespace

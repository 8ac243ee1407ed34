/*
 * Round-trips object graphs through the writeObjectGraph fixture and ObjectReader, and checks how
 * saved data meets the types currently registered in a TypeManager. Each read goes through the
 * Read holder, which chains an in-memory stream, a reader stream adapter and the ObjectReader.
 * readError does the same, turns the first failure into text, and then cuts references among
 * whatever was read. The byte strings built by hand follow the layout the cases bear out: a u32
 * type count, then each type as a sized name, a form byte and that form's fields, then a u32
 * object count, then each object's u32 type id and raw data, then any references. Tests that build
 * cycles finish with cutReferences.
 */
#include "fixtures/objectgraphseeds.h"
#include "fixtures/qel5writer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/vm/cyclecollector.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vm/objectwriter.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "scenario/vmobjects.h"
#include "vmtesthelpers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace drovm;
using quaven::fixtures::i32;
using quaven::fixtures::sized;
using quaven::fixtures::u32;
using quaven::fixtures::u64;
using quaven::fixtures::u8;
using quaven::fixtures::writeObjectGraph;
using quaven::test::prim;

std::shared_ptr<RecordType> record(std::vector<RecordType::Member> members) {
    return std::make_shared<RecordType>(std::move(members));
}

// Reads a graph and keeps the reader for the references that follow it.
struct Read {
    // Members are built in declaration order, so data must come before in, in before source, and
    // source before reader. The copy kept in data keeps the stream's bytes alive when the caller
    // passes a temporary, such as a substr.
    explicit Read(const std::string& bytes, const TypeManager& types)
        : data(bytes), in(data.data(), data.size()), source(in), reader(source, types) {}
    std::string data;
    kelp::io::MemoryInputStream in;
    nov::ObjectReaderKelpIOStreamBase source;
    ObjectReader reader;
};

// The VMException text of reading bytes as a whole graph; "(format)" for a format error.
std::string readError(const std::string& bytes, const TypeManager& types) {
    Read read(bytes, types);
    // This text stays only if both the graph and one reference after it are read without a throw.
    std::string result = "(no error)";
    try {
        read.reader.readAll();
        // The first reference after the graph is read as well, so a cut anywhere in the reference
        // section must also fail.
        read.reader.readReference();
    } catch (const VMException& e) {
        // The text of a VMException can be empty, and some cases expect exactly that.
        result = e.what();
    } catch (const kelp::io::IOFormatException&) {
        result = "(format)";
    }
    // Objects made before a failure are still counted by the reader, so they are gathered and
    // their references cut, as the tests do for the cycles they build.
    std::vector<ObjectPtr> objects;
    for (std::uint32_t i = 0; i < read.reader.objectCount(); ++i) {
        objects.push_back(read.reader.objectAt(i));
    }
    quaven::test::cutReferences(objects);
    return result;
}

const RecordType& asRecord(const Object* object) {
    return static_cast<const RecordType&>(*object->type());
}

template <class T>
T member(const Object* object, const std::string& name) {
    const RecordType& type = asRecord(object);
    return loadValue<T>(object->data() + type.memberOffset(type.findMember(name)));
}

template <class T>
void setMember(Object* object, const std::string& name, T value) {
    const RecordType& type = asRecord(object);
    storeValue<T>(object->data() + type.memberOffset(type.findMember(name)), value);
}

TEST(ObjectGraph, NullRootWritesEmptySections) {
    TypeManager types;
    // A null root adds nothing, so the output is just a zero type count and a zero object count,
    // with no reference bytes after them.
    EXPECT_EQ(writeObjectGraph(types, {nullptr}), u32(0) + u32(0));
}

TEST(ObjectGraph, CycleAndStringRoundTrip) {
    TypeManager types;
    auto node =
        record({{"value", prim(kInt32)}, {"other", prim(kObjectRef)}, {"name", prim(kObjectRef)}});
    types.registerType(node, "Node");
    ObjectPtr a = newObject(node);
    ObjectPtr b = newObject(node);
    auto i8 = prim(kInt8);
    ObjectPtr text = newObject(makeArrayType(i8, 5));
    std::memcpy(text->data(), "hello", 5);
    setMember<std::int32_t>(a.get(), "value", 1);
    setMember<std::int32_t>(b.get(), "value", 2);
    const RecordType& t = asRecord(a.get());
    // Offset 1 is other and offset 2 is name. Because a and b point at each other, the writer must
    // stop at objects it has already listed.
    assignObjectSlot(a->data() + t.memberOffset(1), b.get());
    assignObjectSlot(b->data() + t.memberOffset(1), a.get());
    assignObjectSlot(a->data() + t.memberOffset(2), text.get());

    std::string bytes = writeObjectGraph(types, {a.get()});
    Read read(bytes, types);
    read.reader.readAll();
    ASSERT_EQ(read.reader.objectCount(), 3u); // each object once
    ObjectPtr ra = read.reader.objectAt(0);
    ObjectPtr rb = read.reader.objectAt(1);
    EXPECT_EQ(ra->type(), node); // named: the current type itself
    EXPECT_EQ(member<std::int32_t>(ra.get(), "value"), 1);
    EXPECT_EQ(member<std::int32_t>(rb.get(), "value"), 2);
    // The references come back as pointers to the new objects, not to a and b.
    EXPECT_EQ(member<Object*>(ra.get(), "other"), rb.get());
    EXPECT_EQ(member<Object*>(rb.get(), "other"), ra.get());
    Object* rtext = member<Object*>(ra.get(), "name");
    EXPECT_EQ(byteArrayToString(rtext), "hello");
    // The byte array's type was never registered, so it is rebuilt without a name.
    EXPECT_EQ(types.nameOf(rtext->type().get()), "");
    // An index past the last object yields a null pointer rather than a throw.
    EXPECT_FALSE(read.reader.objectAt(3));

    // The original and the read cycles are both cut so that reference counting can free them.
    quaven::test::cutReferences({a.get(), b.get(), ra.get(), rb.get()});
}

TEST(ObjectGraph, RecordChangesKeepValuesByName) {
    TypeManager saved;
    // The saved P is 6 bytes: an int32 name, then an int16 age.
    saved.registerType(record({{"name", prim(kInt32)}, {"age", prim(kInt16)}}), "P");
    ObjectPtr p = newObject(saved.typeAt(0));
    setMember<std::int32_t>(p.get(), "name", 77);
    setMember<std::int16_t>(p.get(), "age", 41);
    std::string bytes = writeObjectGraph(saved, {p.get()});

    TypeManager grown; // a member added, the others reordered and widened
    grown.registerType(
        record({{"age", prim(kInt64)}, {"score", prim(kInt32)}, {"name", prim(kInt32)}}), "P");
    Read read(bytes, grown);
    read.reader.readAll();
    ObjectPtr loaded = read.reader.objectAt(0);
    // age is matched by name and widened from int16 to int64. score is missing from the save, so
    // it stays zero.
    EXPECT_EQ(member<std::int64_t>(loaded.get(), "age"), 41);
    EXPECT_EQ(member<std::int32_t>(loaded.get(), "name"), 77);
    EXPECT_EQ(member<std::int32_t>(loaded.get(), "score"), 0);

    // renamed is 12 bytes, large enough, but it has no member called age, so the lookup by name
    // fails.
    TypeManager renamed;
    renamed.registerType(
        record({{"name", prim(kInt32)}, {"score", prim(kInt32)}, {"rank", prim(kInt32)}}), "P");
    EXPECT_EQ(readError(bytes, renamed), "Record member not found.");
    // shrunk is 4 bytes against the saved 6. The expected text shows that the size check fails
    // before the missing age is looked up.
    TypeManager shrunk;
    shrunk.registerType(record({{"name", prim(kInt32)}}), "P");
    EXPECT_EQ(readError(bytes, shrunk), "Too short record size.");
    // With no type named P registered, the saved name cannot be resolved.
    TypeManager removed;
    EXPECT_EQ(readError(bytes, removed), "Invalid type name.");
    // A tuple with the same member widths still differs in form from the saved record.
    TypeManager reshaped;
    reshaped.registerType(
        std::make_shared<TupleType>(std::vector<TypePtr>{prim(kInt32), prim(kInt16)}), "P");
    EXPECT_EQ(readError(bytes, reshaped), "Type mismatch.");
}

TEST(ObjectGraph, ArraysMayGrowButNotShrink) {
    TypeManager saved;
    saved.registerType(std::make_shared<ArrayType>(prim(kInt16), 3), "A");
    ObjectPtr a = newObject(saved.typeAt(0));
    for (int i = 0; i < 3; ++i) {
        // The elements 10, 11 and 12 are stored at a 2-byte stride.
        storeValue<std::int16_t>(a->data() + 2 * i, static_cast<std::int16_t>(i + 10));
    }
    std::string bytes = writeObjectGraph(saved, {a.get()});
    TypeManager grown;
    grown.registerType(std::make_shared<ArrayType>(prim(kInt32), 5), "A");
    Read read(bytes, grown);
    read.reader.readAll();
    ObjectPtr loaded = read.reader.objectAt(0);
    for (int i = 0; i < 5; ++i) {
        // The saved int16 elements are widened into 4-byte slots, and the two elements that did
        // not exist in the save read as zero.
        EXPECT_EQ(loadValue<std::int32_t>(loaded->data() + 4 * i), i < 3 ? i + 10 : 0);
    }
    TypeManager shorter;
    shorter.registerType(std::make_shared<ArrayType>(prim(kInt16), 2), "A");
    // Three saved elements cannot fit in two.
    EXPECT_EQ(readError(bytes, shorter), "Too short array size.");
}

// One saved primitive value of a kind, read into a current variable of another kind.
struct Conversion {
    int savedKind;
    // The value exactly as the stream holds it, with no length prefix.
    std::string savedBytes;
    int currentKind;
    const char* error; // null when it converts
    double expected;   // the value read back, as a double
};

std::string f32(float v) {
    // Copies the float's bytes in host byte order.
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

std::string f64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

double readBack(const Object* object, int kind) {
    // Reads the value at the start of a primitive object as the current kind and widens it to
    // double, so every case compares the same way. kDouble falls through to the default.
    const std::uint8_t* d = object->data();
    switch (kind) {
    case kInt8:
        return loadValue<std::int8_t>(d);
    case kInt16:
        return loadValue<std::int16_t>(d);
    case kInt32:
        return loadValue<std::int32_t>(d);
    case kInt64:
        return static_cast<double>(loadValue<std::int64_t>(d));
    case kFloat:
        return loadValue<float>(d);
    default:
        return loadValue<double>(d);
    }
}

TEST(ObjectGraph, PrimitiveConversions) {
    const double nan = std::nan("");
    // Integer targets take only in-range whole values: 300 or -129 into int8 fail, and so does 2.5
    // into int32. Integer to floating point rounds, so 16777217 becomes 16777216 and 2^53+1
    // becomes 2^53. A double narrowed to float must be exact or infinite, so 0.1 and -1e39 fail
    // while 0.5 and minus infinity pass. NaN always fails. References never convert to or from
    // numbers, nor to the other reference kind. "\x00\x80" gives -32768, which shows the low byte
    // comes first.
    const Conversion cases[] = {
        {kInt32, i32(300), kInt8, "Conversion fails.", 0},
        {kInt32, i32(-128), kInt8, nullptr, -128},
        {kInt32, i32(-129), kInt8, "Conversion fails.", 0},
        {kInt16, std::string("\x00\x80", 2), kInt64, nullptr, -32768},
        {kInt8, u8(0xFF), kInt32, nullptr, -1},
        {kInt64, u64(0x80000000u), kInt32, "Conversion fails.", 0},
        {kDouble, f64(2.5), kInt32, "Conversion fails.", 0},
        {kDouble, f64(2.0), kInt32, nullptr, 2},
        {kDouble, f64(-2.0), kInt8, nullptr, -2},
        {kDouble, f64(200.0), kInt8, "Conversion fails.", 0},
        {kDouble, f64(nan), kInt32, "Conversion fails.", 0},
        {kDouble, f64(1e300), kInt64, "Conversion fails.", 0},
        {kFloat, f32(-3.0F), kInt16, nullptr, -3},
        {kInt32, i32(16777217), kFloat, nullptr, 16777216},
        {kInt64, u64(9007199254740993ULL), kDouble, nullptr, 9007199254740992.0},
        {kDouble, f64(0.1), kFloat, "Conversion fails.", 0},
        {kDouble, f64(0.5), kFloat, nullptr, 0.5},
        {kDouble, f64(nan), kFloat, "Conversion fails.", 0},
        {kDouble, f64(1e300), kFloat, "Conversion fails.", 0},
        {kDouble, f64(-1e39), kFloat, "Conversion fails.", 0},
        {kDouble, f64(-std::numeric_limits<double>::infinity()), kFloat, nullptr,
         -std::numeric_limits<double>::infinity()},
        {kFloat, f32(0.25F), kDouble, nullptr, 0.25},
        {kFloat, f32(std::nanf("")), kDouble, "Conversion fails.", 0},
        {kInt32, i32(5), kObjectRef, "Conversion fails.", 0},
        {kObjectRef, u32(0xFFFFFFFF), kInt32, "Conversion fails.", 0},
        {kObjectRef, u32(0xFFFFFFFF), kElementRef, "Conversion fails.", 0},
    };
    for (const Conversion& c : cases) {
        // One type named V, of form 0 with the saved kind, then one object of type id 0 whose data
        // is the saved value. The name V makes the reader match it to the current primitive.
        std::string bytes = u32(1) + sized("V") + u8(0) +
                            u8(static_cast<std::uint8_t>(c.savedKind)) + u32(1) + u32(0) +
                            c.savedBytes;
        TypeManager current;
        current.registerType(prim(c.currentKind), "V");
        SCOPED_TRACE(testing::Message()
                     << "saved kind " << c.savedKind << " into " << c.currentKind);
        // For an error case, only the error text is compared.
        if (c.error != nullptr) {
            EXPECT_EQ(readError(bytes, current), c.error);
            continue;
        }
        Read read(bytes, current);
        read.reader.readAll();
        EXPECT_EQ(readBack(read.reader.objectAt(0).get(), c.currentKind), c.expected);
    }
}

TEST(ObjectGraph, ReferencesFindTheirMemberByName) {
    TypeManager saved;
    auto inner = record({{"x", prim(kInt32)}, {"y", prim(kInt32)}});
    saved.registerType(inner, "Inner");
    saved.registerType(
        record({{"pad", prim(kInt8)}, {"list", std::make_shared<ArrayType>(inner, 2)}}), "Outer");
    ObjectPtr outer = newObject(saved.typeAt(1));
    const RecordType& o = asRecord(outer.get());
    // pad takes byte 0 and list starts at 1. With 8-byte Inner elements, list[1] begins at 9 and
    // its y at 13.
    std::int64_t element1 = o.memberOffset(1) + inner->size();
    storeValue<std::int32_t>(outer->data() + element1 + 4, 99); // list[1].y
    // The reference points at list[1].y and carries y's own type.
    RefValue toY{outer.get(), static_cast<std::int32_t>(element1 + 4), inner->memberType(1).get()};
    RefValue whole{outer.get(), 0, outer->type().get()};
    // The empty RefValue is written as a null reference.
    std::string bytes = writeObjectGraph(saved, {outer.get()}, {toY, whole, RefValue{}});

    TypeManager moved; // y now comes first and pad moved to the end
    auto movedInner = record({{"y", prim(kInt32)}, {"x", prim(kInt32)}});
    moved.registerType(movedInner, "Inner");
    moved.registerType(
        record({{"list", std::make_shared<ArrayType>(movedInner, 2)}, {"pad", prim(kInt8)}}),
        "Outer");
    Read read(bytes, moved);
    read.reader.readAll();
    ObjectReader::Reference y = read.reader.readReference();
    ASSERT_TRUE(y.object);
    // Under the moved layout, list is at 0 and each Inner is 8 bytes, so the result here is 8.
    EXPECT_EQ(y.offset, movedInner->size()); // list[1] starts there, y is its first member
    EXPECT_EQ(loadValue<std::int32_t>(y.object->data() + y.offset), 99);
    EXPECT_EQ(y.type, movedInner->memberType(0).get());
    ObjectReader::Reference w = read.reader.readReference();
    EXPECT_EQ(w.offset, 0);
    // A reference to the whole object resolves to the current Outer type.
    EXPECT_EQ(w.type, moved.typeAt(1).get());
    ObjectReader::Reference none = read.reader.readReference();
    EXPECT_FALSE(none.object);
    EXPECT_EQ(none.type, nullptr);
}

TEST(ObjectGraph, ElementReferencesInsideObjectsArePatched) {
    TypeManager types;
    auto node = record({{"v", prim(kInt32)}, {"ref", prim(kElementRef)}});
    types.registerType(node, "Node");
    ObjectPtr a = newObject(node);
    ObjectPtr b = newObject(node);
    storeValue<std::int32_t>(b->data(), 5);
    // a refers forward to b's v, b back to a's v.
    assignRefSlot(a->data() + 4, {b.get(), 0, node->memberType(0).get()});
    // ref sits at offset 4, right after v.
    assignRefSlot(b->data() + 4, {a.get(), 0, node->memberType(0).get()});
    // a is written first, so the read graph holds a at index 0 and b, with v equal to 5, at index
    // 1.
    std::string bytes = writeObjectGraph(types, {a.get()});
    Read read(bytes, types);
    read.reader.readAll();
    // a's reference names b, which does not exist yet when a is read. It must be filled in once b
    // is made, and the checks below show it lands on b's v.
    RefValue ra = loadRefValue(read.reader.objectAt(0)->data() + 4);
    RefValue rb = loadRefValue(read.reader.objectAt(1)->data() + 4);
    EXPECT_EQ(ra.object, read.reader.objectAt(1).get());
    EXPECT_EQ(rb.object, read.reader.objectAt(0).get());
    EXPECT_EQ(loadValue<std::int32_t>(ra.object->data() + ra.offset), 5);
    EXPECT_EQ(ra.type, node->memberType(0).get());
    ObjectPtr r0 = read.reader.objectAt(0);
    ObjectPtr r1 = read.reader.objectAt(1);
    quaven::test::cutReferences({a.get(), b.get(), r0.get(), r1.get()});
}

TEST(ObjectGraph, AnonymousTypesKeepTheSavedLayout) {
    TypeManager types;
    auto tuple = std::make_shared<TupleType>(std::vector<TypePtr>{prim(kInt8), prim(kDouble)});
    ObjectPtr t = newObject(tuple);
    // The tuple is packed, so the double starts at byte 1, right after the int8.
    storeValue<double>(t->data() + 1, 6.5);
    std::string bytes = writeObjectGraph(types, {t.get()});
    Read read(bytes, types);
    read.reader.readAll();
    ObjectPtr loaded = read.reader.objectAt(0);
    // The tuple was never registered, so the reader builds its type from the saved description,
    // and the result only has to be structurally equal.
    EXPECT_TRUE(loaded->type()->equals(tuple.get()));
    EXPECT_EQ(loadValue<double>(loaded->data() + 1), 6.5);
}

TEST(ObjectGraph, MalformedGraphsAreRefused) {
    TypeManager types;
    types.registerType(prim(kInt32), "I");
    // Unnamed primitive types: an empty name, form 0 and the kind.
    const std::string anonInt = sized("") + u8(0) + u8(kInt32);
    const std::string anonRef = sized("") + u8(0) + u8(kElementRef);
    // In the reference cases, the ElementRef object's data is a leading byte, a u32 object index,
    // a u32 type index and step bytes ended by 0xFF. Index 3 names no object, type index 0
    // disagrees with object 1's type, step byte 4 is no valid step, and step 1 with index 0 steps
    // into a primitive. An empty error expects a VMException with empty text.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // Arrays are form 1 with a u32 count and a component id, and tuples are form 2 with a count
    // and that many ids. The cycle case has type 0 as an array of type 1, which is a tuple of type
    // 0. The self case has an array of itself. The huge array holds 0x7FFFFFFF int32 elements. The
    // short case ends before the kind byte.
    const Case cases[] = {
        {"type count", u32(262145), "Type count too long."},
        {"form", u32(1) + sized("") + u8(4), "Invalid type form."},
        {"kind", u32(1) + sized("") + u8(0) + u8(8), "Invalid primitive type id."},
        {"component beyond the table", u32(1) + sized("") + u8(1) + u32(2) + u32(1) + u32(0),
         "Invalid type id loaded."},
        {"tuple component beyond", u32(1) + sized("") + u8(2) + u32(1) + u32(9) + u32(0),
         "Invalid type id loaded."},
        {"cycle",
         u32(2) + sized("") + u8(1) + u32(1) + u32(1) + sized("") + u8(2) + u32(1) + u32(0) +
             u32(0),
         "Failed to read types."},
        {"self", u32(1) + sized("") + u8(1) + u32(1) + u32(0) + u32(0), "Failed to read types."},
        {"huge array", u32(2) + anonInt + sized("") + u8(1) + u32(0x7FFFFFFF) + u32(0) + u32(0),
         "Type size too large."},
        {"negative count",
         u32(2) + anonInt + sized("") + u8(1) + u32(0x80000000u) + u32(0) + u32(0),
         "Too large array size."},
        {"object count", u32(0) + u32(10485761), "Object count too long."},
        {"object type", u32(1) + anonInt + u32(1) + u32(1), "Invalid type id loaded."},
        {"name", u32(1) + sized("J") + u8(0) + u8(2) + u32(1) + u32(0) + i32(1),
         "Invalid type name."},
        {"object index", u32(1) + sized("") + u8(0) + u8(kObjectRef) + u32(1) + u32(0) + u32(1),
         "Invalid object index."},
        {"reference object index",
         u32(1) + anonRef + u32(1) + u32(0) + u8(1) + u32(3) + u32(0) + u8(0xFF),
         "Invalid object index."},
        {"reference type index differs",
         u32(2) + anonRef + anonInt + u32(2) + u32(0) + u8(1) + u32(1) + u32(0) + u8(0xFF) +
             u32(1) + i32(5),
         ""},
        {"reference step kind",
         u32(1) + anonRef + u32(1) + u32(0) + u8(1) + u32(0) + u32(0) + u8(4), ""},
        {"reference step into a primitive",
         u32(1) + anonRef + u32(1) + u32(0) + u8(1) + u32(0) + u32(0) + u8(1) + u32(0) + u8(0xFF),
         ""},
        {"short", u32(1) + sized("") + u8(0), "(format)"},
    };
    for (const Case& c : cases) {
        // The case's description is printed on failure.
        EXPECT_EQ(readError(c.bytes, types), c.error) << c.what;
    }

    // A chain of array types nested deeper than the limit.
    std::string deep = u32(300);
    for (std::uint32_t i = 0; i < 299; ++i) {
        // Type i is an unnamed array of one element of type i+1. The chain is 299 arrays deep and
        // ends at the int at index 299, followed by zero objects.
        deep += sized("") + u8(1) + u32(1) + u32(i + 1);
    }
    deep += anonInt + u32(0);
    EXPECT_EQ(readError(deep, types), "Type nesting too deep.");
}

TEST(ObjectGraph, EveryTruncationFailsCleanly) {
    TypeManager types;
    auto node = record({{"v", prim(kInt32)}, {"next", prim(kObjectRef)}, {"r", prim(kElementRef)}});
    types.registerType(node, "Node");
    ObjectPtr a = newObject(node);
    ObjectPtr b = newObject(node);
    assignObjectSlot(a->data() + 4, b.get());
    // r sits after v and next, at 4 + kObjectRefWidth.
    assignRefSlot(b->data() + 4 + kObjectRefWidth, {a.get(), 0, node->memberType(0).get()});
    std::string bytes =
        writeObjectGraph(types, {a.get()}, {RefValue{a.get(), 0, node->memberType(0).get()}});
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Every proper prefix must end in a format error, never a VMException, wherever the cut
        // falls.
        EXPECT_EQ(readError(bytes.substr(0, n), types), "(format)") << n;
    }
    EXPECT_EQ(readError(bytes, types), "(no error)");
    quaven::test::cutReferences({a.get(), b.get()});
}

// What a reader read and its caller did not take goes with the reader, objects that refer to
// each other included, whether the graph was read whole or cut short anywhere.
TEST(ObjectGraph, TheReaderFreesWhatItsCallerDidNotTakeCyclesIncluded) {
    TypeManager types;
    auto node = record({{"v", prim(kInt32)}, {"next", prim(kObjectRef)}, {"r", prim(kElementRef)}});
    types.registerType(node, "Node");
    std::string bytes;
    {
        ObjectPtr a = newObject(node);
        ObjectPtr b = newObject(node);
        assignObjectSlot(a->data() + 4, b.get());
        assignObjectSlot(b->data() + 4, a.get());
        // a also refers to its own v, so a holds references to both b and itself.
        assignRefSlot(a->data() + 4 + kObjectRefWidth, {a.get(), 0, node->memberType(0).get()});
        bytes = writeObjectGraph(types, {a.get()});
        quaven::test::cutReferences({a.get(), b.get()});
    }
    // The writer's objects wait among the possible cycle roots (cutting their references made
    // them so) until a pass.
    drovm::collectCycles();
    // The baseline is taken after the pass, so objects left over from writing do not count.
    const std::int64_t before = liveObjectCount();
    // n runs up to bytes.size() inclusive, so the complete read is checked too. Each reader is
    // destroyed before the count is compared.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        {
            Read read(bytes.substr(0, n), types);
            try {
                // Prefixes only shorten the stream, so format errors are the only ones expected.
                read.reader.readAll();
            } catch (const kelp::io::IOFormatException&) {
            }
        }
        EXPECT_EQ(liveObjectCount(), before) << n;
    }
    ObjectPtr taken[1];
    {
        Read read(bytes, types);
        read.reader.readAll();
        // Taking object 0 keeps a alive past the reader, and through next it keeps b alive too.
        taken[0] = read.reader.objectAt(0);
    }
    EXPECT_EQ(liveObjectCount(), before + 2);
    EXPECT_EQ(member<Object*>(member<Object*>(taken[0].get(), "next"), "next"), taken[0].get());
    // Releasing what was taken must also free b, which the a-b cycle holds, for the count to
    // return to the baseline.
    releaseGraph(taken);
    EXPECT_EQ(liveObjectCount(), before);
}

TEST(ObjectGraph, WriterRefusesUnlistedObjects) {
    TypeManager types;
    ObjectPtr a = newObject(prim(kInt32));
    ObjectPtr stranger = newObject(prim(kInt32));
    kelp::io::ByteArrayOutputStream out;
    ObjectWriter writer(types, out);
    writer.addObject(a.get());
    // Even after finish, the writer still answers addObject for objects it already knows.
    writer.finish();
    // stranger was never added, so a reference to it has no object index to write.
    EXPECT_THROW(writer.writeReference(RefValue{stranger.get(), 0, stranger->type().get()}),
                 VMException);
    // A null object gets -1, and adding a a second time returns its first index.
    EXPECT_EQ(writer.addObject(nullptr), -1);
    EXPECT_EQ(writer.addObject(a.get()), 0);
}

} // namespace

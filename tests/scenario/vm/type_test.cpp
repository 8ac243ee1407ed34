/*
 * Checks the packed layout of record, tuple and array types, their index checks and structural
 * equality, and how TypeManager hands out indices and names. Errors are compared as VMException
 * text through vmError, except bad constructor arguments, which throw std::invalid_argument.
 */
#include "scenario/vm/type.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "vmtesthelpers.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace drovm;
using quaven::test::prim;
using quaven::test::vmError;

TEST(VmTypes, PackedLayoutHasNoGaps) {
    // Members sit back to back with no alignment: 4 + 1 gives 5, three such records give 15, and
    // offset 14 falls in element 14 / 5 = 2.
    auto record = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"i", prim(kInt32)}, {"b", prim(kInt8)}});
    EXPECT_EQ(record->size(), 5);
    EXPECT_EQ(record->memberOffset(1), 4);
    auto array = std::make_shared<ArrayType>(record, 3);
    EXPECT_EQ(array->size(), 15);
    EXPECT_EQ(array->memberIndexAt(14), 2u);
    EXPECT_EQ(array->memberOffset(2), 10);

    auto tuple = std::make_shared<TupleType>(
        std::vector<TypePtr>{prim(kInt16), prim(kDouble), prim(kInt64)});
    EXPECT_EQ(tuple->size(), 18);
    EXPECT_EQ(tuple->memberOffset(2), 10);
    EXPECT_EQ(tuple->memberIndexAt(9), 1u);
    EXPECT_EQ(tuple->memberIndexAt(10), 2u);
    EXPECT_EQ(tuple->memberIndexAt(18), 3u); // past the end: the member count
    EXPECT_EQ(tuple->memberIndexAt(-1), 0u);
}

TEST(VmTypes, PrimitiveWidths) {
    const std::int64_t widths[] = {1, 2, 4, 8, 4, 8, kObjectRefWidth, kElementRefWidth};
    for (int id = 0; id < 8; ++id) {
        EXPECT_EQ(PrimitiveType(id).size(), widths[id]) << id;
        // Ids 6 and 7 are the only ones that hold references.
        EXPECT_EQ(PrimitiveType(id).hasReferences(), id >= 6) << id;
    }
}

TEST(VmTypes, EmptyCompositions) {
    auto empty = std::make_shared<RecordType>(std::vector<RecordType::Member>{});
    EXPECT_EQ(empty->size(), 0);
    for (std::int32_t offset : {0, 1, 1000}) {
        // With no members, every offset maps to index 0.
        EXPECT_EQ(empty->memberIndexAt(offset), 0u);
    }
    // An array of empty records has element size 0: no division by zero.
    auto array = std::make_shared<ArrayType>(empty, 10);
    EXPECT_EQ(array->size(), 0);
    EXPECT_EQ(array->memberIndexAt(0), 0u);
    EXPECT_EQ(array->memberIndexAt(7), 0u);

    auto none = std::make_shared<ArrayType>(prim(kInt32), 0);
    EXPECT_EQ(none->size(), 0);
    // A zero-count array has no index 0, so the offset lookup refuses it.
    EXPECT_EQ(vmError([&] { none->memberOffset(0); }), "Array index out of range.");

    // Members of size 0 share the next member's offset; the search yields the last of them.
    auto record = std::make_shared<RecordType>(std::vector<RecordType::Member>{
        {"a", prim(kInt8)}, {"e1", empty}, {"e2", empty}, {"b", prim(kInt8)}});
    // a takes byte 0, so e1, e2 and b all start at 1.
    EXPECT_EQ(record->memberIndexAt(1), 3u);
}

TEST(VmTypes, IndexErrorsCompareUnsigned) {
    auto array = std::make_shared<ArrayType>(prim(kInt8), 2);
    auto tuple = std::make_shared<TupleType>(std::vector<TypePtr>{prim(kInt8)});
    auto record = std::make_shared<RecordType>(std::vector<RecordType::Member>{{"x", prim(kInt8)}});
    // -1 becomes 4294967295 and is refused as too large rather than taken as a negative index.
    const std::uint32_t minusOne = static_cast<std::uint32_t>(-1);
    EXPECT_EQ(vmError([&] { array->memberOffset(minusOne); }), "Array index out of range.");
    // Index 2 equals the count, which is already out of range for a two-element array.
    EXPECT_EQ(vmError([&] { array->memberType(2); }), "Array index out of range.");
    EXPECT_EQ(vmError([&] { tuple->memberOffset(minusOne); }), "Tuple index out of range.");
    EXPECT_EQ(vmError([&] { record->memberOffset(minusOne); }), "Invalid member index.");
    EXPECT_EQ(vmError([&] { record->member(1); }), "Invalid member index.");
}

TEST(VmTypes, ConstructorsRefuseNullMembers) {
    // These throw std::invalid_argument at construction, not a VMException.
    EXPECT_THROW(ArrayType(nullptr, 1), std::invalid_argument);
    EXPECT_THROW(TupleType({prim(kInt8), nullptr}), std::invalid_argument);
    EXPECT_THROW(RecordType({{"x", nullptr}}), std::invalid_argument);
    EXPECT_THROW(ArrayType(prim(kInt8), -1), std::invalid_argument);
}

TEST(VmTypes, SizesSaturateInsteadOfOverflowing) {
    // 8 bytes times 0x7FFFFFFF already exceeds kMaxTypeSize yet is still reported as a size, and
    // nesting makes it larger. The record that sums two outer arrays is held at kSizeOverflow.
    auto inner = std::make_shared<ArrayType>(prim(kDouble), 0x7FFFFFFF);
    auto outer = std::make_shared<ArrayType>(inner, 0x7FFFFFFF);
    EXPECT_GT(inner->size(), kMaxTypeSize);
    EXPECT_GT(outer->size(), inner->size());
    auto record = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"a", outer}, {"b", outer}, {"c", prim(kInt8)}});
    EXPECT_EQ(record->size(), kSizeOverflow);
}

TEST(VmTypes, Equality) {
    auto r1 = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"a", prim(kInt32)}, {"b", prim(kInt8)}});
    auto r2 = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"a", prim(kInt32)}, {"b", prim(kInt8)}});
    auto renamed = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"a", prim(kInt32)}, {"c", prim(kInt8)}});
    auto reordered = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"b", prim(kInt8)}, {"a", prim(kInt32)}});
    auto tuple = std::make_shared<TupleType>(std::vector<TypePtr>{prim(kInt32), prim(kInt8)});
    // Equality is structural: member names and their order count, a tuple never equals a record of
    // the same layout, null never matches, and arrays compare both element type and count.
    EXPECT_TRUE(r1->equals(r2.get()));
    EXPECT_FALSE(r1->equals(renamed.get()));
    EXPECT_FALSE(r1->equals(reordered.get()));
    EXPECT_FALSE(r1->equals(tuple.get()));
    EXPECT_FALSE(tuple->equals(r1.get()));
    EXPECT_FALSE(r1->equals(nullptr));
    EXPECT_TRUE(
        std::make_shared<ArrayType>(r1, 3)->equals(std::make_shared<ArrayType>(r2, 3).get()));
    EXPECT_FALSE(
        std::make_shared<ArrayType>(r1, 3)->equals(std::make_shared<ArrayType>(r2, 4).get()));
    EXPECT_FALSE(prim(kInt32)->equals(prim(kFloat).get()));
}

TEST(VmTypes, FindMemberTakesTheFirst) {
    RecordType record({{"x", prim(kInt8)}, {"y", prim(kInt8)}, {"x", prim(kInt16)}});
    // Duplicate names are allowed and the first one wins. A name not found returns the member
    // count, 3, and that includes a different case or an embedded NUL.
    EXPECT_EQ(record.findMember("x"), 0u);
    EXPECT_EQ(record.findMember("y"), 1u);
    EXPECT_EQ(record.findMember("X"), 3u);
    EXPECT_EQ(record.findMember(std::string("x\0", 2)), 3u);
}

TEST(TypeManager, Registration) {
    TypeManager types;
    auto a = prim(kInt32);
    auto b = prim(kInt32);
    // Indices are handed out in registration order, starting at 0.
    EXPECT_EQ(types.registerType(a, "A"), 0u);
    EXPECT_EQ(vmError([&] { types.registerType(a, "Other"); }), "Type is already registered.");
    EXPECT_EQ(vmError([&] { types.registerType(b, "A"); }), "Type name duplicated.");
    EXPECT_EQ(vmError([&] { types.registerType(nullptr); }), "Null type pointer.");
    // Registering the same object again, reusing a name, or passing null all throw, and none of
    // these adds an entry.
    EXPECT_EQ(types.count(), 1u);
    // Structurally equal distinct objects, and unnamed types, never clash.
    EXPECT_EQ(types.registerType(b), 1u);
    EXPECT_EQ(types.registerType(prim(kInt8), ""), 2u);
    EXPECT_EQ(types.registerType(prim(kInt8)), 3u);
    EXPECT_EQ(types.typeByName("A"), a);
    EXPECT_EQ(types.typeAt(1), b);
    EXPECT_EQ(types.nameOf(a.get()), "A");
    // b was registered without a name, and a type that was never registered also reports an empty
    // name.
    EXPECT_EQ(types.nameOf(b.get()), "");
    EXPECT_EQ(types.nameOf(std::make_shared<ArrayType>(a, 2).get()), "");
    // Index 4 is one past the four entries, and typeByName is case-sensitive.
    EXPECT_EQ(vmError([&] { types.typeAt(4); }), "Invalid type index.");
    EXPECT_EQ(vmError([&] { types.typeByName("a"); }), "Invalid type name.");
}

} // namespace

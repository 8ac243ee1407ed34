// Runs arbitrary bytes as operations on the objects of the virtual machine and the variable
// manager: make objects, link them and refer between them, keep and drop them outside, push and
// pop frames, reset, save and load the game variables, fill the memory budget, and run passes
// over the possible cycle roots. Operations that change many slots at once run as the virtual
// machine's own instructions in a short evaluation: block stores of a record or an array from
// one object into another (or into itself), clones, array concatenations and resizes, and stores
// into any reference slot. Passes run at every safe point (the test programs' mode).
//
// Checks that a release, a pop or a pass never changes an object that is still reachable; that
// an instruction changes exactly what it writes (the bytes it copies, the slot it stores, the
// object it makes) and nothing else that stays reachable; that every reachable object has at
// least the counts that the holders and the reachable objects hold on it; that the game
// variables load back as they were saved; and that nothing is left once everything has let go.
#include "everysafepoint.h"
#include "fixtures/bytecode.h"
#include "fixtures/qel5writer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/expressionevaluator.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "scratchfile.h"
#include "silence.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace quaven::fixtures;

// The scenario types by index.
enum GraphType : std::uint32_t {
    kGame = 0,  // each of the three: {id i32, a objref, b objref, r elemref}
    kSys = 1,
    kNode = 2,
    kLinks = 3, // array 3 of objref
    kPair = 4,  // array 2 of Node
};

const std::shared_ptr<nov::QelReader>& reader() {
    static const quaven::fuzz::ScratchFile file("graphops");
    static const std::shared_ptr<nov::QelReader> read = [] {
        const TypeDesc shape = TypeDesc::record({{"id", TypeDesc::primitive(drovm::kInt32)},
                                                 {"a", TypeDesc::primitive(drovm::kObjectRef)},
                                                 {"b", TypeDesc::primitive(drovm::kObjectRef)},
                                                 {"r", TypeDesc::primitive(drovm::kElementRef)}});
        Qel5Writer()
            .charChunk(0, 0, 0)
            .dtde({{"Game", shape},
                   {"Sys", shape},
                   {"Node", shape},
                   {"Links", TypeDesc::array(3, TypeDesc::primitive(drovm::kObjectRef))},
                   {"Pair", TypeDesc::array(2, TypeDesc::ref(kNode))}})
            .vari(kGame, kSys)
            .ends()
            .writeFile(file.path());
        auto qel = std::make_shared<nov::QelReader>();
        if (!qel->read(file.path())) {
            std::abort();
        }
        return qel;
    }();
    return read;
}

constexpr std::int64_t kIdAt = 0;
constexpr std::int64_t kAAt = 4;
constexpr std::int64_t kBAt = 4 + drovm::kObjectRefWidth;
constexpr std::int64_t kRAt = 4 + 2 * drovm::kObjectRefWidth;
constexpr std::int64_t kNodeSize = kRAt + drovm::kElementRefWidth;

// The objects whose bytes the checks keep: every object the operations make but the arrays of
// bytes that fill the budget.
constexpr std::int64_t kSmallObject = 4096;
// The most bytes of objects a save of the game variables writes.
constexpr std::int64_t kMaxSavedBytes = 64 * kSmallObject;

// Bytes from 0xc0 on pick one of the operations that run instructions; the others pick one of
// the first fourteen by their value modulo 14, so that the seeds of those keep their meaning.
constexpr std::uint8_t kFirstInstructionOp = 0xc0;
constexpr unsigned kInstructionOps = 8;

// Whether the object is one of the records (not an array of bytes that happens to be as large).
bool hasShape(const drovm::Object* object) {
    return object != nullptr && object->type() && object->type()->form() == drovm::kFormRecord &&
           object->dataSize() == kNodeSize;
}

int primitiveIdOf(const drovm::Type* type) {
    return static_cast<const drovm::PrimitiveType*>(type)->primitiveTypeId();
}

// A value inside an object's data: where it starts and its type.
struct Value {
    std::int32_t offset = 0;
    const drovm::Type* type = nullptr;
};

// Every reference slot of a value, null ones too, in the order of the data.
void listSlots(const drovm::Type* type, std::int64_t offset, std::vector<Value>& slots) {
    if (!type->hasReferences()) {
        return;
    }
    if (type->form() == drovm::kFormPrimitive) {
        slots.push_back({static_cast<std::int32_t>(offset), type});
        return;
    }
    const auto& composition = static_cast<const drovm::CompositionType&>(*type);
    for (std::uint32_t i = 0; i < composition.memberCount(); ++i) {
        listSlots(composition.memberType(i).get(), offset + composition.memberOffset(i), slots);
    }
}

// The value and every value inside it, outer ones first.
void listValues(const drovm::Type* type, std::int64_t offset, std::vector<Value>& values) {
    values.push_back({static_cast<std::int32_t>(offset), type});
    if (type->form() == drovm::kFormPrimitive) {
        return;
    }
    const auto& composition = static_cast<const drovm::CompositionType&>(*type);
    for (std::uint32_t i = 0; i < composition.memberCount(); ++i) {
        listValues(composition.memberType(i).get(), offset + composition.memberOffset(i), values);
    }
}

// The values an instruction may be given of an object: the whole object only, for one of the
// large arrays of bytes.
std::vector<Value> valuesOf(const drovm::Object* object) {
    std::vector<Value> values;
    if (object->dataSize() > kSmallObject) {
        values.push_back({0, object->type().get()});
    } else {
        listValues(object->type().get(), 0, values);
    }
    return values;
}

std::vector<std::uint8_t> bytesOf(const drovm::Object* object) {
    return std::vector<std::uint8_t>(object->data(), object->data() + object->dataSize());
}

// What is reachable: each object with its data, or nothing for a large one (its bytes are not
// kept).
using Snapshot = std::unordered_map<drovm::Object*, std::optional<std::vector<std::uint8_t>>>;

// A value pushed on the stack before an evaluation runs.
struct Operand {
    std::int32_t tag = drovm::kTagInt32;
    drovm::Object* object = nullptr;
    std::int32_t offset = 0;
    const drovm::Type* type = nullptr;
    std::int32_t number = 0;
};

Operand objectOperand(drovm::Object* object) {
    return {drovm::kTagObject, object, 0, nullptr, 0};
}
Operand refOperand(drovm::Object* object, const Value& value) {
    return object != nullptr ? Operand{drovm::kTagRef, object, value.offset, value.type, 0}
                             : Operand{drovm::kTagRef, nullptr, 0, nullptr, 0};
}

class Run {
public:
    Run(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void go() {
        vm_ = std::make_unique<nov::VariableManager>(reader());
        node_ = vm_->typeManager()->typeAt(kNode);
        while (at_ < size_) {
            step(next());
            observe();
        }
        for (drovm::ElementRef& ref : refs_) {
            ref.clear();
        }
        for (drovm::ObjectPtr& reg : regs_) {
            reg.reset();
        }
        vm_.reset();
    }

private:
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

    drovm::Object* select(std::uint8_t s) {
        switch (s % 12) {
        case 8:
            return vm_->gameRoot();
        case 9:
            return vm_->systemRoot();
        case 10:
            return vm_->topFrame();
        case 11:
            return nullptr;
        default:
            return regs_[s % 12].get();
        }
    }

    // An object the holders reach: one of them, then up to three links on from it, each the
    // set link of the object met that the next byte names.
    drovm::Object* reach() {
        drovm::Object* object = select(next());
        const int hops = next() % 4;
        std::vector<drovm::Object*> targets;
        for (int i = 0; i < hops && object != nullptr; ++i) {
            targets.clear();
            drovm::forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                targets.push_back(drovm::loadObjectPointer(slot));
            });
            if (targets.empty()) {
                break;
            }
            object = targets[next() % targets.size()];
        }
        return object;
    }

    void step(std::uint8_t op) {
        try {
            if (op >= kFirstInstructionOp) {
                instructionStep((op - kFirstInstructionOp) % kInstructionOps);
            } else {
                firstStep(op % 14);
            }
        } catch (const drovm::VMException&) {
        } catch (const kelp::io::IOException&) {
        }
    }

    void firstStep(unsigned op) {
        switch (op) {
        case 0: {
            drovm::ObjectPtr made = drovm::newObject(node_);
            drovm::storeValue<std::int32_t>(made->data() + kIdAt, ++ids_);
            regs_[next() % 8] = std::move(made);
            break;
        }
        case 1: {
            drovm::Object* from = select(next());
            const std::uint8_t which = next();
            drovm::Object* to = select(next());
            if (hasShape(from)) {
                drovm::assignObjectSlot(from->data() + ((which & 1) ? kBAt : kAAt), to);
            }
            break;
        }
        case 2: {
            drovm::Object* from = select(next());
            drovm::Object* to = select(next());
            if (hasShape(from)) {
                drovm::assignRefSlot(from->data() + kRAt, hasShape(to)
                                                              ? drovm::RefValue{to, 0, int32Type()}
                                                              : drovm::RefValue{});
            }
            break;
        }
        case 3:
            checkedRelease([&] { regs_[next() % 8].reset(); });
            break;
        case 4: {
            const std::uint8_t s = next();
            if (s & 0x80) {
                vm_->pushAutoFrame(kNode);
            } else {
                vm_->pushAutoFrameObject(select(s));
            }
            break;
        }
        case 5:
            checkedRelease([&] { vm_->popAutoFrame(); });
            break;
        case 6:
        case 12: {
            drovm::ElementRef& ref = refs_[next() % refs_.size()];
            drovm::Object* to = select(next());
            if (!hasShape(to)) {
                checkedRelease([&] { ref.clear(); });
            } else if (op == 12) {
                ref = vm_->trackReference(to, 0, int32Type());
            } else {
                ref.reset(to, 0, int32Type());
            }
            break;
        }
        case 7:
            if (vm_->gameContextHolder().canReset()) {
                vm_->gameContextHolder().reset();
                vm_->gameContextHolder().afterReset();
            }
            break;
        case 8:
            if (savable()) {
                kelp::io::ByteArrayOutputStream out;
                vm_->gameContextHolder().save(out);
                saved_ = std::string(out.view());
            }
            break;
        case 9:
            if (!saved_.empty()) {
                vm_->gameContextHolder().reset();
                vm_->gameContextHolder().afterReset();
                kelp::io::MemoryInputStream in(saved_.data(), saved_.size());
                if (vm_->gameContextHolder().load(in)) {
                    vm_->gameContextHolder().afterLoad();
                }
            }
            break;
        case 10: {
            // Fills the budget to within a few objects.
            const std::int64_t room =
                drovm::kMaxLiveObjectBytes - drovm::liveObjectBytes() - 64 * (next() % 8);
            if (room > 0) {
                regs_[next() % 8] = drovm::newObject(drovm::makeArrayType(
                    std::make_shared<drovm::PrimitiveType>(drovm::kInt8),
                    static_cast<std::int32_t>(room)));
            }
            break;
        }
        case 11:
            checkedRelease([] { drovm::collectCycles(); });
            break;
        case 13:
            checkedRelease([&] {
                for (drovm::ObjectPtr& reg : regs_) {
                    reg.reset();
                }
            });
            break;
        }
    }

    void instructionStep(unsigned op) {
        switch (op) {
        case 0:
            blockStore();
            break;
        case 1:
            slotStore();
            break;
        case 2: {
            // A clone: the source's bytes, its references counted once more.
            drovm::Object* source = reach();
            const Snapshot before = observe();
            std::optional<std::vector<std::uint8_t>> expected;
            if (source != nullptr) {
                expected = before.at(source);
            }
            checkedResult(before, Expr().cloneObject().halt(), {objectOperand(source)},
                          expected);
            break;
        }
        case 3: {
            // A concatenation: a new array of the elements of both.
            drovm::Object* left = reach();
            drovm::Object* right = reach();
            const Snapshot before = observe();
            std::optional<std::vector<std::uint8_t>> expected;
            const std::int64_t bytes = (left != nullptr ? left->dataSize() : 0) +
                                       (right != nullptr ? right->dataSize() : 0);
            if (bytes <= kSmallObject && (left != nullptr || right != nullptr)) {
                expected.emplace();
                for (drovm::Object* part : {left, right}) {
                    if (part != nullptr) {
                        const std::vector<std::uint8_t>& was = *before.at(part);
                        expected->insert(expected->end(), was.begin(), was.end());
                    }
                }
            }
            checkedResult(before, Expr().concatArrays().halt(),
                          {objectOperand(left), objectOperand(right)}, expected);
            break;
        }
        case 4: {
            // A resize: a new array with as many of the old elements as it has room for, the
            // rest zero.
            drovm::Object* source = reach();
            const std::int32_t count = next() % 8;
            const Snapshot before = observe();
            std::optional<std::vector<std::uint8_t>> expected;
            if (source != nullptr && source->dataSize() <= kSmallObject &&
                source->type()->form() == drovm::kFormArray) {
                const auto& array = static_cast<const drovm::ArrayType&>(*source->type());
                const std::vector<std::uint8_t>& was = *before.at(source);
                expected.emplace(static_cast<std::size_t>(array.elementType()->size() * count));
                std::copy_n(was.begin(), std::min(was.size(), expected->size()),
                            expected->begin());
            }
            Operand n;
            n.number = count;
            checkedResult(before, Expr().resizeArray().halt(), {objectOperand(source), n},
                          expected);
            break;
        }
        case 5: {
            // An array object of the scenario's types.
            drovm::ObjectPtr made =
                drovm::newObject(vm_->typeManager()->typeAt((next() & 1) ? kPair : kLinks));
            if (made->type()->form() == drovm::kFormArray && made->dataSize() == 2 * kNodeSize) {
                for (std::int64_t at : {std::int64_t{0}, kNodeSize}) {
                    drovm::storeValue<std::int32_t>(made->data() + at + kIdAt, ++ids_);
                }
            }
            regs_[next() % 8] = std::move(made);
            break;
        }
        case 6:
            checkedRelease([] { drovm::collectCyclesIfDue(); });
            break;
        case 7:
            saveAndLoad();
            break;
        }
    }

    // Runs code over the operands, pushed in order, as an evaluation of an argument runs it: a
    // pass over the possible cycle roots may come between two instructions and at the end. The
    // object left on top, if any.
    drovm::ObjectPtr evaluate(const Expr& expr, std::initializer_list<Operand> operands) {
        const std::string program = expr.assemble();
        nov::ExpressionEvaluator evaluator(
            *vm_, reinterpret_cast<const std::uint8_t*>(program.data()),
            static_cast<std::uint32_t>(program.size()), 0);
        drovm::Machine& machine = evaluator.machine();
        for (const Operand& operand : operands) {
            drovm::StackValue& slot = machine.push();
            switch (operand.tag) {
            case drovm::kTagObject:
                drovm::Machine::setObject(slot, drovm::ObjectPtr(operand.object));
                break;
            case drovm::kTagRef:
                drovm::Machine::setRef(slot, drovm::ObjectPtr(operand.object), operand.offset,
                                       operand.type);
                break;
            default:
                drovm::Machine::setInt32(slot, operand.number);
                break;
            }
        }
        evaluator.run();
        return evaluator.objectResult();
    }

    // `*left = *right` for a record or array (or any value) of one reachable object and one of
    // the same type in another or the same object; or, by the variant byte, from a clone of the
    // right object made on the stack just before, which only the stack holds.
    void blockStore() {
        drovm::Object* left = reach();
        Value to;
        if (left != nullptr) {
            const std::vector<Value> values = valuesOf(left);
            to = values[next() % values.size()];
        }
        const std::uint8_t variant = next();
        drovm::Object* right = reach();
        Value from;
        if (right != nullptr) {
            const std::vector<Value> values = valuesOf(right);
            std::vector<Value> same;
            for (const Value& value : values) {
                if (to.type != nullptr && to.type->equals(value.type)) {
                    same.push_back(value);
                }
            }
            const std::vector<Value>& pick = (variant & 2) || same.empty() ? values : same;
            from = pick[next() % pick.size()];
        }
        const bool fromClone = (variant & 1) != 0;
        if (fromClone && right != nullptr) {
            from = {0, right->type().get()};
        }
        const Snapshot before = observe();
        std::optional<std::vector<std::uint8_t>> expected;
        if (left != nullptr) {
            expected = before.at(left);
        }
        if (expected && right != nullptr && to.type->equals(from.type)) {
            const std::optional<std::vector<std::uint8_t>>& source = before.at(right);
            if (source) {
                std::copy_n(source->begin() + from.offset, from.type->size(),
                            expected->begin() + to.offset);
            } else {
                expected.reset();
            }
        }
        if (fromClone) {
            // The clone may be refused for the budget: then nothing is stored.
            evaluate(Expr().cloneObject().refObject().storeBlock().halt(),
                     {refOperand(left, to), objectOperand(right)});
            checkChanged(before, left, expected, true);
        } else {
            evaluate(Expr().storeBlock().halt(), {refOperand(left, to), refOperand(right, from)});
            checkChanged(before, left, expected);
        }
    }

    // A store into one reference slot of a reachable object, null ones too: an object, or a
    // reference to a value of a reachable object.
    void slotStore() {
        drovm::Object* target = reach();
        if (target == nullptr || target->dataSize() > kSmallObject) {
            return;
        }
        std::vector<Value> slots;
        listSlots(target->type().get(), 0, slots);
        if (slots.empty()) {
            return;
        }
        const Value slot = slots[next() % slots.size()];
        drovm::Object* object = reach();
        Value value;
        if (object != nullptr) {
            const std::vector<Value> values = valuesOf(object);
            value = values[next() % values.size()];
        }
        const Snapshot before = observe();
        std::vector<std::uint8_t> expected = *before.at(target);
        if (primitiveIdOf(slot.type) == drovm::kObjectRef) {
            drovm::storeObjectPointer(expected.data() + slot.offset, object);
            evaluate(Expr().storeObject().halt(),
                     {refOperand(target, slot), objectOperand(object)});
        } else {
            const Operand ref = refOperand(object, value);
            drovm::storeRefValue(expected.data() + slot.offset,
                                 {ref.object, ref.offset, ref.type});
            evaluate(Expr().storeRef().halt(), {refOperand(target, slot), ref});
        }
        checkChanged(before, target, expected);
    }

    // Runs code that leaves a new object, which replaces a register; the new object has the
    // bytes expected (when they are known) and nothing else that stays reachable changed.
    void checkedResult(const Snapshot& before, const Expr& expr,
                       std::initializer_list<Operand> operands,
                       const std::optional<std::vector<std::uint8_t>>& expected) {
        drovm::ObjectPtr made = evaluate(expr, operands);
        if (made && before.contains(made.get())) {
            std::abort();
        }
        drovm::Object* result = made.get();
        regs_[next() % 8] = std::move(made);
        checkChanged(before, result, expected);
    }

    // The game variables saved and loaded back at once: what the game root and the frames
    // reach loads as it was saved.
    void saveAndLoad() {
        if (!savable()) {
            return;
        }
        const std::vector<std::string> was = gameState();
        kelp::io::ByteArrayOutputStream out;
        vm_->gameContextHolder().save(out);
        vm_->gameContextHolder().reset();
        vm_->gameContextHolder().afterReset();
        kelp::io::MemoryInputStream in(out.data(), out.size());
        if (vm_->gameContextHolder().load(in)) {
            vm_->gameContextHolder().afterLoad();
            if (gameState() != was) {
                std::abort();
            }
        }
    }

    // Whether what a save of the game variables writes is of a size a scenario has. Saving goes
    // through a byte buffer that grows by a fixed step, which takes time quadratic in the size:
    // a game state that reaches one of the arrays that fill the budget is not saved.
    bool savable() {
        std::unordered_map<const drovm::Object*, bool> seen;
        std::vector<drovm::Object*> pending;
        std::int64_t bytes = 0;
        auto visit = [&](drovm::Object* object) {
            if (object != nullptr && seen.emplace(object, true).second) {
                bytes += object->dataSize();
                pending.push_back(object);
            }
        };
        visit(vm_->gameRoot());
        for (const nov::VariableManager::Frame& frame : vm_->frames()) {
            visit(frame.object.get());
        }
        for (const drovm::ElementRef* ref = vm_->trackedRing().next(); ref != &vm_->trackedRing();
             ref = ref->next()) {
            visit(ref->object());
        }
        while (!pending.empty()) {
            drovm::Object* object = pending.back();
            pending.pop_back();
            drovm::forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                visit(drovm::loadObjectPointer(slot));
            });
        }
        return bytes <= kMaxSavedBytes;
    }

    // What the game root and the frames reach, each object in the order a walk from them meets
    // it: its type's form and size and its data, each reference replaced by the number of its
    // object and its type by the type's form and size.
    std::vector<std::string> gameState() {
        std::unordered_map<const drovm::Object*, std::uint64_t> number;
        std::vector<drovm::Object*> order;
        auto visit = [&](drovm::Object* object) {
            if (object != nullptr && number.emplace(object, order.size() + 1).second) {
                order.push_back(object);
            }
        };
        visit(vm_->gameRoot());
        for (const nov::VariableManager::Frame& frame : vm_->frames()) {
            visit(frame.object.get());
        }
        std::vector<std::string> shapes;
        std::vector<Value> slots;
        for (std::size_t i = 0; i < order.size(); ++i) {
            drovm::Object* object = order[i];
            slots.clear();
            listSlots(object->type().get(), 0, slots);
            for (const Value& slot : slots) {
                visit(drovm::loadObjectPointer(object->data() + slot.offset));
            }
            std::string shape(reinterpret_cast<const char*>(object->data()),
                              static_cast<std::size_t>(object->dataSize()));
            auto put = [&](std::int64_t at, std::uint64_t value) {
                std::memcpy(shape.data() + at, &value, sizeof value);
            };
            for (const Value& slot : slots) {
                const std::uint8_t* at = object->data() + slot.offset;
                const drovm::Object* target = drovm::loadObjectPointer(at);
                put(slot.offset, target != nullptr ? number.at(target) : 0);
                if (primitiveIdOf(slot.type) == drovm::kElementRef) {
                    const drovm::Type* type = drovm::loadRefValue(at).type;
                    put(slot.offset + sizeof(void*) + 4,
                        type != nullptr ? (std::uint64_t(type->form()) << 32) |
                                              std::uint64_t(type->size())
                                        : 0);
                }
            }
            shape += std::to_string(object->type()->form()) + "/" +
                     std::to_string(object->type()->size());
            shapes.push_back(std::move(shape));
        }
        return shapes;
    }

    const drovm::Type* int32Type() {
        return static_cast<const drovm::CompositionType&>(*node_).memberType(0).get();
    }

    // Every object reachable from what holds objects outside the graph, with its bytes; and
    // every one has at least the counts that those holders and the reachable objects hold on
    // it.
    Snapshot observe() {
        Snapshot seen;
        std::unordered_map<const drovm::Object*, std::int32_t> counts;
        std::vector<drovm::Object*> pending;
        auto visit = [&](drovm::Object* object) {
            if (object == nullptr) {
                return;
            }
            ++counts[object];
            if (seen.try_emplace(object).second) {
                pending.push_back(object);
            }
        };
        for (const drovm::ObjectPtr& reg : regs_) {
            visit(reg.get());
        }
        for (const drovm::ElementRef& ref : refs_) {
            visit(ref.object());
        }
        visit(vm_->gameRoot());
        visit(vm_->systemRoot());
        for (const nov::VariableManager::Frame& frame : vm_->frames()) {
            visit(frame.object.get());
        }
        while (!pending.empty()) {
            drovm::Object* object = pending.back();
            pending.pop_back();
            if (object->dataSize() <= kSmallObject) {
                seen[object] = bytesOf(object);
            }
            drovm::forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                visit(drovm::loadObjectPointer(slot));
            });
        }
        for (const auto& [object, count] : counts) {
            if (object->heldCount() < count) {
                std::abort();
            }
        }
        return seen;
    }

    // What is reachable now was reachable before with the same bytes, but the object that
    // changed: it has the bytes expected, when they are known (or, when the change may have
    // been refused, those it had).
    void checkChanged(const Snapshot& before, const drovm::Object* changed,
                      const std::optional<std::vector<std::uint8_t>>& expected,
                      bool mayStay = false) {
        for (const auto& [object, bytes] : observe()) {
            if (object == changed && (!expected || bytes == expected)) {
                continue;
            }
            if (object == changed && !mayStay) {
                std::abort();
            }
            const auto was = before.find(object);
            if (was == before.end() || was->second != bytes) {
                std::abort();
            }
        }
    }

    // Runs a release: what is still reachable afterwards is as it was.
    template <class Release>
    void checkedRelease(Release release) {
        const Snapshot before = observe();
        release();
        checkChanged(before, nullptr, std::nullopt);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::unique_ptr<nov::VariableManager> vm_;
    drovm::TypePtr node_;
    std::array<drovm::ObjectPtr, 8> regs_;
    std::array<drovm::ElementRef, 4> refs_;
    std::string saved_;
    std::int32_t ids_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::silenceMessages();
    quaven::fuzz::passAtEverySafePoint();
    reader();
    drovm::collectCycles();
    const std::int64_t objects = drovm::liveObjectCount();
    const std::int64_t bytes = drovm::liveObjectBytes();
    Run(data, size).go();
    drovm::collectCycles();
    // Nothing is left once everything has let go, cycles included.
    if (drovm::liveObjectCount() != objects || drovm::liveObjectBytes() != bytes) {
        std::abort();
    }
    return 0;
}

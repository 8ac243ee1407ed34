// Runs arbitrary bytes as operations on the objects of the virtual machine and the variable
// manager: make objects, link them and refer between them, keep and drop them outside, push and
// pop frames, reset, save and load the game variables, fill the memory budget, and run passes
// over the possible cycle roots. Checks that a release, a pop or a pass never changes an object
// that is still reachable, and that nothing is left once everything has let go.
#include "fixtures/qel5writer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "scratchfile.h"
#include "silence.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace quaven::fixtures;

// Game, Sys and Node (type 2), each {id i32, a objref, b objref, r elemref}.
const std::shared_ptr<nov::QelReader>& reader() {
    static const quaven::fuzz::ScratchFile file("graphops");
    static const std::shared_ptr<nov::QelReader> read = [] {
        const TypeDesc shape = TypeDesc::record({{"id", TypeDesc::primitive(drovm::kInt32)},
                                                 {"a", TypeDesc::primitive(drovm::kObjectRef)},
                                                 {"b", TypeDesc::primitive(drovm::kObjectRef)},
                                                 {"r", TypeDesc::primitive(drovm::kElementRef)}});
        Qel5Writer()
            .charChunk(0, 0, 0)
            .dtde({{"Game", shape}, {"Sys", shape}, {"Node", shape}})
            .vari(0, 1)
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

// What one object of the shape refers to.
struct Links {
    std::int32_t id = 0;
    drovm::Object* a = nullptr;
    drovm::Object* b = nullptr;
    drovm::Object* r = nullptr;
    bool operator==(const Links&) const = default;
};

// Whether the object is one of the records (not an array of bytes that happens to be as large).
bool hasShape(const drovm::Object* object) {
    return object != nullptr && object->type() && object->type()->form() == drovm::kFormRecord &&
           object->dataSize() == kRAt + drovm::kElementRefWidth;
}

class Run {
public:
    Run(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void go() {
        vm_ = std::make_unique<nov::VariableManager>(reader());
        node_ = vm_->typeManager()->typeAt(2);
        while (at_ < size_) {
            step(next());
            reachable();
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

    void step(std::uint8_t op) {
        try {
            switch (op % 14) {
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
                    drovm::assignRefSlot(from->data() + kRAt,
                                         hasShape(to) ? drovm::RefValue{to, 0, int32Type()}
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
                    vm_->pushAutoFrame(2);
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
                } else if (op % 14 == 12) {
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
            case 8: {
                kelp::io::ByteArrayOutputStream out;
                vm_->gameContextHolder().save(out);
                saved_ = std::string(out.view());
                break;
            }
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
        } catch (const drovm::VMException&) {
        } catch (const kelp::io::IOException&) {
        }
    }

    const drovm::Type* int32Type() {
        return static_cast<const drovm::CompositionType&>(*node_).memberType(0).get();
    }

    // Every object reachable from what holds objects outside the graph, with its links.
    std::unordered_map<drovm::Object*, Links> reachable() {
        std::unordered_map<drovm::Object*, Links> seen;
        std::vector<drovm::Object*> pending;
        auto visit = [&](drovm::Object* object) {
            if (object != nullptr && seen.emplace(object, Links{}).second) {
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
            if (!hasShape(object)) {
                continue;
            }
            Links links;
            links.id = drovm::loadValue<std::int32_t>(object->data() + kIdAt);
            links.a = drovm::loadObjectPointer(object->data() + kAAt);
            links.b = drovm::loadObjectPointer(object->data() + kBAt);
            links.r = drovm::loadRefValue(object->data() + kRAt).object;
            seen[object] = links;
            visit(links.a);
            visit(links.b);
            visit(links.r);
        }
        return seen;
    }

    // Runs a release: what is still reachable afterwards is as it was.
    template <class Release>
    void checkedRelease(Release release) {
        const std::unordered_map<drovm::Object*, Links> before = reachable();
        release();
        for (const auto& [object, links] : reachable()) {
            const auto was = before.find(object);
            if (was == before.end() || !(was->second == links)) {
                std::abort();
            }
        }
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

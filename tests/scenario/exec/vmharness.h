/*
 * Loads a fixed test scenario around a given bytecode. load writes a QEL5 file with the types
 * numbered by VmType and a game record laid out as GameMember, reads it back, and builds a
 * VariableManager and a CodeReader over it. Tests run code through code(), reach game members
 * through member() and read logged error boxes through errors(). reachableObjects follows every
 * reference slot outward from the variable roots and frames; the reference-count tests compare
 * live objects against that set.
 */
#pragma once

#include "fixtures/bytecode.h"
#include "fixtures/qel5writer.h"
#include "platform/text/acpoverride.h"
#include "scenario/codereader.h"
#include "scenario/expressionevaluator.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace quaven::test {

// The scenario types every test of the virtual machine runs with, by index.
enum VmType : std::uint32_t {
    // Each value is the position of its type in the dtde list in load, so the two must stay in the
    // same order.
    kI8 = 0,
    kI16 = 1,
    kI32 = 2,
    kI64 = 3,
    kF32 = 4,
    kF64 = 5,
    kObj = 6,
    kRef = 7,
    kNode = 8,      // record {v i32, next objref}
    kGame = 9,      // record, members below
    kSys = 10,      // record {count i32}
    kTriple = 11,   // array 3 of i32
    kObjArray = 12, // array 2 of objref
};

// Members of the game-variable record.
enum GameMember : std::int32_t {
    // Each value is the position of the member in the Game record in load; member(i) looks the
    // offset and type up by this index.
    gA = 0,     // i32
    gS = 1,     // objref
    gB = 2,     // i8
    gD = 3,     // f64
    gR = 4,     // elemref
    gArr = 5,   // array 3 of i32
    gL = 6,     // i64
    gF = 7,     // f32
    gH = 8,     // i16
    gT = 9,     // objref
    gFlag = 10, // i8
    // The node's value lies inside the game record's data: v at the member's offset, and next 4
    // bytes after it.
    gNode = 11, // Node
};

// A loaded scenario whose code is a script, with its variable manager and a code reader.
class VmHarness {
public:
    // codePage: the code text code page; stringCodePage: that of string values.
    explicit VmHarness(const fixtures::Script& script, int stringCodePage = 932) {
        // The script brings its own code page, and the string code page defaults to 932.
        load(script.build(), script.codePage(), stringCodePage);
    }
    explicit VmHarness(const std::string& code, int codePage = 932, int stringCodePage = 932) {
        load(code, codePage, stringCodePage);
    }

    nov::QelReader& scenario() { return *reader_; }
    nov::VariableManager& variables() { return *variables_; }
    nov::CodeReader& code() { return *codeReader_; }
    LogCapture& log() { return log_; }

    // The raw pointer takes no count; the variable manager keeps the record alive.
    drovm::Object* game() { return variables_->gameRoot(); }
    // Member i of the game record.
    drovm::ElementRef member(std::int32_t i) {
        // The ElementRef points at the member's byte offset with the member's type, so tests can
        // read the member through the same slot accessors the code uses.
        const auto& type = static_cast<const drovm::RecordType&>(*game()->type());
        drovm::ElementRef ref;
        ref.reset(game(), static_cast<std::int32_t>(type.memberOffset(i)),
                  type.memberType(i).get());
        return ref;
    }

    // Messages the level-2 output received.
    std::vector<std::string> errors() const { return log_.boxes(); }

private:
    // The type indices are the positions in the dtde list. The charChunk arguments are 932, then
    // the code text page, then the string page.
    void load(const std::string& code, int codePage, int stringCodePage) {
        using fixtures::TypeDesc;
        auto p = [](std::uint8_t id) { return TypeDesc::primitive(id); };
        std::string path = fixtures::Qel5Writer()
                               .charChunk(932, static_cast<std::uint32_t>(codePage),
                                          static_cast<std::uint32_t>(stringCodePage))
                               .dtde({{"I8", p(0)},
                                      {"I16", p(1)},
                                      {"I32", p(2)},
                                      {"I64", p(3)},
                                      {"F32", p(4)},
                                      {"F64", p(5)},
                                      {"Obj", p(6)},
                                      {"Ref", p(7)},
                                      {"Node", TypeDesc::record({{"v", p(2)}, {"next", p(6)}})},
                                      {"Game", TypeDesc::record({{"a", p(2)},
                                                                 {"s", p(6)},
                                                                 {"b", p(0)},
                                                                 {"d", p(5)},
                                                                 {"r", p(7)},
                                                                 {"arr", TypeDesc::array(3, p(2))},
                                                                 {"l", p(3)},
                                                                 {"f", p(4)},
                                                                 {"h", p(1)},
                                                                 {"t", p(6)},
                                                                 {"flag", p(0)},
                                                                 {"node", TypeDesc::ref(kNode)}})},
                                      {"Sys", TypeDesc::record({{"count", p(2)}})},
                                      {"Triple", TypeDesc::array(3, p(2))},
                                      {"ObjArray", TypeDesc::array(2, p(6))}})
                               .vari(kGame, kSys)
                               .code(code)
                               .ends()
                               .writeFile(dir_.file("vm.qel5"));
        // If the read fails, the assertion records a fatal failure and returns from load only,
        // before variables_ and codeReader_ are built.
        ASSERT_TRUE(reader_->read(path));
        // The manager shares the reader, and the code reader is given both.
        variables_ = std::make_unique<nov::VariableManager>(reader_);
        codeReader_ = std::make_unique<nov::CodeReader>(*reader_, *variables_);
    }

    // Members are built in this order before the constructor body runs, so the capture and the 932
    // code page are already in place when load runs. They are destroyed in reverse order: the code
    // reader goes before the manager and the reader, and the log capture goes last.
    LogCapture log_;
    kelp::ScopedAcpForTesting acp_{932};
    ScratchDir dir_;
    std::shared_ptr<nov::QelReader> reader_ = std::make_shared<nov::QelReader>();
    std::unique_ptr<nov::VariableManager> variables_;
    std::unique_ptr<nov::CodeReader> codeReader_;
};

// The objects reachable from the variable roots and the auto-variable frames.
inline std::unordered_set<const drovm::Object*> reachableObjects(nov::VariableManager& vars) {
    // seen is both the result and the visited mark; insert().second queues each object only once,
    // so reference cycles end.
    std::unordered_set<const drovm::Object*> seen;
    std::vector<const drovm::Object*> work;
    auto visit = [&](const drovm::Object* object) {
        if (object != nullptr && seen.insert(object).second) {
            work.push_back(object);
        }
    };
    visit(vars.gameRoot());
    visit(vars.systemRoot());
    for (const auto& frame : vars.frames()) {
        visit(frame.object.get());
    }
    // Walks a value for the objects its references point to.
    struct Walker {
        // A primitive with references is read as an object pointer at the offset, and a null one
        // is passed on for visit to ignore. Records and arrays recurse through their members.
        static void walk(const drovm::Object* object, std::int64_t offset, const drovm::Type* type,
                         const std::function<void(const drovm::Object*)>& found) {
            if (type == nullptr || !type->hasReferences()) {
                return;
            }
            if (type->form() == drovm::kFormPrimitive) {
                found(drovm::loadObjectPointer(object->data() + offset));
                return;
            }
            const auto* c = static_cast<const drovm::CompositionType*>(type);
            for (std::uint32_t i = 0; i < c->memberCount(); ++i) {
                walk(object, offset + c->memberOffset(i), c->memberType(i).get(), found);
            }
        }
    };
    // work is used as a stack, so objects are walked depth first; the order does not change the
    // resulting set.
    while (!work.empty()) {
        const drovm::Object* object = work.back();
        work.pop_back();
        Walker::walk(object, 0, object->type().get(), visit);
    }
    return seen;
}

} // namespace quaven::test

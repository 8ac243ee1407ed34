// Runs arbitrary bytes as the code of a small scenario: text is read and dropped, and every
// argument of every command is evaluated by the code reader's evaluators in turn (nothing,
// integer, real, string, native string, object, reference). Errors of the
// virtual machine are logged by the reader, which goes on with the next argument.
#include "everysafepoint.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "leaks.h"
#include "scenario/codereader.h"
#include "scenario/qelformat.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/vmexception.h"
#include "scratchfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// One scratch file for every input, removed at exit.
const std::string& scratchPath() {
    static const quaven::fuzz::ScratchFile file("vmeval");
    return file.path();
}

std::string u8(std::uint8_t value) {
    return std::string(1, static_cast<char>(value));
}

std::string u32(std::uint32_t value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
    return s;
}

std::string chunk(const char* tag, const std::string& payload) {
    return std::string(tag, 4) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string primitive(std::uint8_t id) {
    return u8(0) + u8(id);
}
std::string member(const char* name, const std::string& type) {
    return std::string(name) + std::string(1, '\0') + type;
}

// The scenario around the code. Object references may form cycles, which the passes over the
// possible cycle roots free:
//   0 I8, 1 I16, 2 I32, 3 I64, 4 F32, 5 F64,
//   6 Game {a i32, b i8, d f64, arr array 3 of i32, l i64, f f32, h i16, o obj, r ref,
//           bytes array 4 of i8, shorts array 2 of i16, longs array 2 of i64,
//           floats array 2 of f32, doubles array 2 of f64, objs array 2 of obj,
//           refs array 2 of ref},
//   7 Sys {count i32}, 8 Triple (array 3 of i32), 9 Obj, 10 Ref,
//   11 Links {o obj, r ref, next obj}.
std::string scenarioFile(std::string code) {
    const std::string triple = u8(1) + u32(3) + primitive(2);
    auto array = [](std::uint32_t count, std::uint8_t id) {
        return u8(1) + u32(count) + primitive(id);
    };
    std::string types = u32(12);
    const char* names[] = {"I8", "I16", "I32", "I64", "F32", "F64"};
    for (std::uint8_t i = 0; i < 6; ++i) {
        types += member(names[i], primitive(i));
    }
    types += member("Game", u8(3) + u32(16) + member("a", primitive(2)) + member("b", primitive(0)) +
                                member("d", primitive(5)) + member("arr", triple) +
                                member("l", primitive(3)) + member("f", primitive(4)) +
                                member("h", primitive(1)) + member("o", primitive(6)) +
                                member("r", primitive(7)) + member("bytes", array(4, 0)) +
                                member("shorts", array(2, 1)) + member("longs", array(2, 3)) +
                                member("floats", array(2, 4)) + member("doubles", array(2, 5)) +
                                member("objs", array(2, 6)) + member("refs", array(2, 7)));
    types += member("Sys", u8(3) + u32(1) + member("count", primitive(2)));
    types += member("Triple", triple);
    types += member("Obj", primitive(6));
    types += member("Ref", primitive(7));
    types += member("Links", u8(3) + u32(3) + member("o", primitive(6)) +
                                 member("r", primitive(7)) + member("next", primitive(6)));
    nov::qel::scrambleCode(reinterpret_cast<std::uint8_t*>(code.data()), code.size());
    return std::string(nov::qel::kMagic, 4) + u32(nov::qel::kVersion) +
           chunk("CHAR", u32(932) + u32(932) + u32(932) + u32(0)) + chunk("DTDE", types) +
           chunk("VARI", u32(6) + u32(7)) + chunk("CODE", code) + "ENDS" + u32(0);
}

// Bounds one input's work: items of code, and arguments of one command.
constexpr int kMaxItems = 10000;
constexpr int kMaxArguments = 256;

void evaluateArgument(nov::CodeReader& code, int which) {
    switch (which % 7) {
    case 0:
        code.evaluateVoid();
        break;
    case 1:
        (void)code.evaluateInt();
        break;
    case 2:
        (void)code.evaluateReal();
        break;
    case 3:
        (void)code.readString();
        break;
    case 4:
        (void)code.readNativeString();
        break;
    case 5:
        (void)code.readObject();
        break;
    default:
        (void)code.readReference();
        break;
    }
}

void walk(nov::CodeReader& code) {
    int evaluated = 0;
    for (int item = 0; item < kMaxItems; ++item) {
        std::uint32_t unit = code.peekCodeUnit();
        if (unit == nov::CodeReader::kEndUnit) {
            return;
        }
        if (unit != nov::CodeReader::kCommandUnit) {
            std::int32_t before = code.position();
            (void)code.readText();
            if (code.position() == before) {
                return;
            }
            continue;
        }
        code.skipCodeUnit();
        if (code.readCommandId() < 0) {
            return;
        }
        for (int i = 0; i < kMaxArguments; ++i) {
            if (code.readTag() == nov::CodeReader::kEndOfArguments) {
                break;
            }
            std::int32_t before = code.position();
            evaluateArgument(code, evaluated++);
            if (code.position() <= before) {
                return;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    static const bool silenced = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        return true;
    }();
    (void)silenced;
    kelp::ScopedAcpForTesting acp(932);
    const std::string& path = scratchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::string bytes = scenarioFile(std::string(reinterpret_cast<const char*>(data), size));
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    auto reader = std::make_shared<nov::QelReader>();
    if (!reader->read(path)) {
        std::abort();
    }
    try {
        nov::VariableManager variables(reader);
        nov::CodeReader code(*reader, variables);
        walk(code);
    } catch (const drovm::VMException&) {
        std::abort(); // The reader contains every error of the code.
    }
    return 0;
}

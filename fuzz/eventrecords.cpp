// Loads arbitrary bytes as the saved records of the event side, the timers ("TEvS") and then
// the event manager ("EvMg"), as a game load reads them, and writes both back. Malformed
// records fail with a false result or a stream exception, never otherwise.
#include "enginecore/eventmanager.h"
#include "enginecore/timerevents.h"
#include "everysafepoint.h"
#include "fixtures/scratchdir.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "scenario/qelformat.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Wraps one byte as a one-character string, the unsigned value kept as its char bit pattern.
std::string u8(std::uint8_t value) {
    return std::string(1, static_cast<char>(value));
}

// Lays the value out low byte first; for example 3 becomes the bytes 03 00 00 00.
std::string u32(std::uint32_t value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
    return s;
}

// Writes the first four characters of the tag with no terminator, then the payload's length as
// four bytes, then the payload.
std::string chunk(const char* tag, const std::string& payload) {
    return std::string(tag, 4) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// A name, a zero byte to end it, then the bytes of its type description.
std::string member(const char* name, const std::string& type) {
    return std::string(name) + std::string(1, '\0') + type;
}

// A scenario with an integer game variable and a few bytes of code for the handlers'
// positions.
std::shared_ptr<nov::QelReader> scenario() {
    const quaven::fixtures::ScratchDir folder("fuzz-eventrecords");
    const std::string path = folder.file("events.qel5");
    // Three definitions, as the leading count says: I32, then Game and Sys, records of one member
    // each ("a" and "b") with the same type bytes as I32.
    std::string types = u32(3) + member("I32", u8(0) + u8(2)) +
                        member("Game", u8(3) + u32(1) + member("a", u8(0) + u8(2))) +
                        member("Sys", u8(3) + u32(1) + member("b", u8(0) + u8(2)));
    std::string code = "ab\x1a";
    // The three code bytes are scrambled in place before they go into the CODE chunk.
    nov::qel::scrambleCode(reinterpret_cast<std::uint8_t*>(code.data()), code.size());
    // Magic and version, then the CHAR, DTDE, VARI and CODE chunks, closed by an ENDS tag with a
    // zero length.
    std::string bytes = std::string(nov::qel::kMagic, 4) + u32(nov::qel::kVersion) +
                        chunk("CHAR", u32(932) + u32(932) + u32(932) + u32(0)) +
                        chunk("DTDE", types) + chunk("VARI", u32(1) + u32(2)) +
                        chunk("CODE", code) + "ENDS" + u32(0);
    // Without the scenario no input can run, so a failure to write or read it aborts.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    auto reader = std::make_shared<nov::QelReader>();
    if (!reader->read(path)) {
        std::abort();
    }
    return reader;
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
    // Built on the first input only, once the code-page override is in place, and shared by every
    // later input.
    static const std::shared_ptr<nov::QelReader> reader = scenario();

    nov::VariableManager variables(reader);
    auto timers = std::make_shared<nov::TimerEventSource>(reader);
    nov::EventManager manager(variables);
    // The timers are tied to the manager and registered with it before any load runs.
    timers->setEventManager(&manager);
    manager.registerEventType(timers);

    kelp::io::MemoryInputStream in(data, size);
    try {
        // The manager's record is read only after the timers' record loads, in the order the saves
        // below write them.
        if (timers->load(in)) {
            (void)manager.load(in);
        }
    } catch (const kelp::io::IOException&) {
        // A malformed record.
    }
    // Saving runs even after a failed or partial load, so a half-loaded state is written back too.
    kelp::io::ByteArrayOutputStream out;
    timers->save(out);
    manager.save(out);
    manager.reset();
    timers->reset();
    return 0;
}

// Reads arbitrary bytes as a "VEK " archive: opens it, resolves a few paths lazily, then
// loads the whole directory through the archive cache and locates and reads every entry.
#include "fixtures/scratchdir.h"
#include "platform/io/inputstream.h"
#include "platform/vek/ioexception.h"
#include "platform/vek/vekarchivecache.h"
#include "platform/vek/vekfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A scratch directory holding the archive and the external file its entries may name.
struct Scratch {
    // The scratch directory that holds the archive and its side files, and the paths derived from
    // it below.
    quaven::fixtures::ScratchDir folder{"fuzz-vek"};
    std::string dir = folder.str();
    std::string archive = dir + "/fuzz.vek";
    // Writes two files an archive entry may name: side.bin, whose 256 bytes each equal their
    // index, and sub/side.bin holding "xyz".
    Scratch() {
        std::string side(256, '\0');
        for (std::size_t i = 0; i < side.size(); ++i) {
            side[i] = static_cast<char>(i);
        }
        writeFile(dir + "/side.bin", side.data(), side.size());
        std::filesystem::create_directories(dir + "/sub");
        writeFile(dir + "/sub/side.bin", "xyz", 3);
    }
    // Loops because write may store fewer bytes than asked; a failed open, or a write returning 0
    // or less, aborts the run.
    static void writeFile(const std::string& path, const void* data, std::size_t size) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::abort();
        }
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::write(fd, p, size);
            if (n <= 0) {
                std::abort();
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
};

// Reads at most 1 MiB in 4096-byte chunks, so 256 full reads end the loop; a zero-byte read ends
// it sooner. The no-argument read afterwards exercises that call once past where the loop stopped.
void readEntry(const vek::EntryLocation& location) {
    auto stream = vek::openEntryLocation(location);
    if (!stream) {
        return;
    }
    char buffer[4096];
    std::size_t total = 0;
    while (total < (1u << 20)) {
        std::uint32_t n = stream->read(buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        total += n;
    }
    stream->read();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once for the whole run; each input then overwrites the same archive file.
    static Scratch scratch;
    Scratch::writeFile(scratch.archive, data, size);

    // Lazy resolution straight after opening.
    try {
        // A throwing open skips every lookup below it.
        vek::VekFile file;
        file.open(scratch.archive);
        for (const char* path :
             {"/", "/a/b/c/d", "\\movies\\op.mpg", "/sub/again/data", "/ext.mpg"}) {
            // Each path has its own try, so one failed lookup does not stop the rest.
            try {
                readEntry(file.locate(path));
            } catch (const vek::IOException&) {
            }
        }
    } catch (const vek::IOException&) {
    }

    // The whole directory through a cache of its own, every entry located and read.
    vek::VekArchiveCache cache;
    auto archive = cache.getArchive(scratch.archive);
    if (!archive) {
        return 0;
    }
    struct Pending {
        const vek::Collection* collection;
        std::string prefix;
    };
    // Depth-first walk over an explicit stack. The root's prefix is empty, so root child "sub"
    // becomes "/sub" and its child "x" becomes "/sub/x".
    std::vector<Pending> pending{{archive->root().get(), ""}};
    while (!pending.empty()) {
        // Moved out before pop_back, which destroys the element.
        Pending current = std::move(pending.back());
        pending.pop_back();
        for (const auto& [name, child] : current.collection->children()) {
            std::string path = current.prefix + "/" + name;
            if (child.subCollection) {
                pending.push_back({child.subCollection.get(), path});
            }
            try {
                readEntry(archive->locate(path));
            } catch (const vek::IOException&) {
            }
            // The same path is also resolved through the cache's own lookup.
            readEntry(cache.locateEntry(scratch.archive, path));
        }
    }
    return 0;
}

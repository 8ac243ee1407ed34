/*
 * Saves a code position as a label name, an offset from that label's region and a window of nearby
 * code bytes, and finds it again in the current code. On reading, the label is looked up by name
 * and the offset is added to its current address. If the few bytes around that spot still equal
 * the saved ones, the position is taken directly. Otherwise RunFinder diffs the saved window
 * against the label's region, and the position is mapped through the common run that holds it. The
 * four options are cached in one process-wide struct, filled field by field on first use.
 */
#include "scenario/codepointer.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/qelformat.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nov {

namespace {

// Upper bound on each of back and fore in a record being read; larger values are a format error.
constexpr std::uint32_t kMaxContext = 65536;

// The bound on the work of one relocation (diagonals visited and bytes compared). A window
// that cannot be matched within it is taken as not found.
constexpr std::int64_t kMaxRelocationWork = std::int64_t{1} << 24;

// Each field stays empty until option() first reads it.
struct CodePointerOptions {
    std::optional<std::int32_t> contextLenBack;
    std::optional<std::int32_t> contextLenFore;
    std::optional<std::int32_t> matchLenBack;
    std::optional<std::int32_t> matchLenFore;
};

// Shared by every reader, so the option map of the first reader to use an option decides its value
// until resetCodePointerOptions.
CodePointerOptions cachedOptions;

// Reads the map only while the cache is empty; later calls ignore reader, name and defaultValue.
std::int32_t option(std::optional<std::int32_t>& cache, const QelReader& reader, const char* name,
                    std::int32_t defaultValue) {
    if (!cache) {
        cache = QelOptionMap::getInt(name, QelReader::getOptionMap(&reader, "CodePointer"),
                                     defaultValue);
    }
    return *cache;
}

[[noreturn]] void formatError() {
    throw kelp::io::IOFormatException();
}

// Half-open byte range [start, end) of the code.
struct Region {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The label of position a: the index of the last label at or before a, or none.
std::optional<std::size_t> findLabel(const QelReader::NamedValues& labels, std::int64_t a,
                                     std::int64_t length) {
    // The upper_bound search below requires labels sorted by ascending address. Example: labels at
    // 0, 10 and 20 with a = 15 give index 1; a = 10 also gives index 1.
    if (a < 0 || labels.empty() || a < labels.front().second) {
        return std::nullopt;
    }
    auto it = std::upper_bound(
        labels.begin(), labels.end(), a,
        [](std::int64_t value, const auto& label) { return value < label.second; });
    std::size_t index = static_cast<std::size_t>(it - labels.begin()) - 1;
    // Past the last label, only positions inside the code belong to it.
    if (index + 1 == labels.size() && a >= length) {
        return std::nullopt;
    }
    return index;
}

// Example: code length 100 and labels at 10 and 40 give index 0 the region [10, 40) and index 1
// the region [40, 100).
Region labelRegion(const QelReader::NamedValues& labels, std::size_t index, std::int64_t length) {
    Region region;
    region.start = std::clamp<std::int64_t>(labels[index].second, 0, length);
    if (index + 1 < labels.size()) {
        region.end = std::clamp<std::int64_t>(labels[index + 1].second, region.start, length);
    } else {
        region.end = length;
    }
    return region;
}

// ---- O(NP) comparison with runs of at least 4 equal bytes

struct Run {
    // savedFrom..savedTo is half-open within the saved window. codeFrom is relative to the start
    // of the searched region.
    std::int64_t savedFrom;
    std::int64_t savedTo;
    std::int64_t codeFrom;
};

class RunFinder {
public:
    RunFinder(const std::uint8_t* saved, std::int64_t savedSize, const std::uint8_t* code,
              std::int64_t codeSize) {
        // The shorter sequence becomes a_, so delta = n - m is never negative, as the O(NP) walk
        // needs.
        savedIsA_ = savedSize <= codeSize;
        a_ = savedIsA_ ? saved : code;
        b_ = savedIsA_ ? code : saved;
        m_ = savedIsA_ ? savedSize : codeSize;
        n_ = savedIsA_ ? codeSize : savedSize;
    }

    // The common runs in order, or none when the work bound was reached.
    std::optional<std::vector<Run>> find() {
        std::int64_t delta = n_ - m_;
        std::int64_t diagonals = m_ + n_ + 3;
        if (diagonals > kMaxRelocationWork) {
            return std::nullopt;
        }
        std::int64_t work = diagonals;
        offset_ = m_ + 1;
        // A y of -1 makes the first snake on diagonal 0 start at (0, 0), since -1 + 1 beats -1.
        fp_.assign(static_cast<std::size_t>(diagonals), Entry{-1, -1});
        for (std::int64_t p = 0;; ++p) {
            // Every path ends by p = M; the diagonals beyond lie outside the table.
            if (p > m_) {
                return std::nullopt;
            }
            // Each round visits delta + 2p + 1 diagonals, counted before comparing bytes.
            work += delta + 2 * p + 1;
            if (work > kMaxRelocationWork) {
                return std::nullopt;
            }
            for (std::int64_t k = -p; k <= delta - 1; ++k) {
                at(k) = snake(k, work);
            }
            for (std::int64_t k = delta + p; k >= delta + 1; --k) {
                at(k) = snake(k, work);
            }
            at(delta) = snake(delta, work);
            if (work > kMaxRelocationWork) {
                return std::nullopt;
            }
            // On diagonal delta, y >= n means x = y - delta >= m, so both sequences are used up.
            if (at(delta).y >= n_) {
                break;
            }
        }
        std::vector<Run> runs;
        // Nodes form back-linked lists that are shared between entries, so the final entry's chain
        // is walked backward and reversed afterward.
        for (std::int32_t node = at(delta).runs; node >= 0; node = nodes_[node].previous) {
            const Node& n = nodes_[node];
            // Maps a/b back to saved/code, undoing the swap made in the constructor.
            if (savedIsA_) {
                runs.push_back({n.aFrom, n.aFrom + n.length, n.bFrom});
            } else {
                runs.push_back({n.bFrom, n.bFrom + n.length, n.aFrom});
            }
        }
        std::reverse(runs.begin(), runs.end());
        return runs;
    }

private:
    struct Entry {
        std::int64_t y;
        std::int32_t runs; // last node of the entry's run list, -1 for none
    };
    struct Node {
        std::int64_t aFrom;
        std::int64_t bFrom;
        std::int64_t length;
        std::int32_t previous;
    };

    // Diagonal k maps to slot k + m + 1, covering k from -(m + 1) to n + 1.
    Entry& at(std::int64_t k) { return fp_[static_cast<std::size_t>(k + offset_)]; }

    Entry snake(std::int64_t k, std::int64_t& work) {
        // Bounds of the diagonals that can be looked at: outside them an entry stays -1.
        const Entry below = (k - 1 + offset_ >= 0) ? at(k - 1) : Entry{-1, -1};
        const Entry above =
            (k + 1 + offset_ < static_cast<std::int64_t>(fp_.size())) ? at(k + 1) : Entry{-1, -1};
        // fp[k] = max(fp[k-1] + 1, fp[k+1]); a tie takes the entry from above.
        Entry entry = (below.y + 1 > above.y) ? Entry{below.y + 1, below.runs} : above;
        std::int64_t y = entry.y;
        std::int64_t x = y - k;
        // y can be -1 or below k, which gives a negative x; no bytes are compared then.
        if (x >= 0 && x < m_ && y >= 0 && y < n_) {
            std::int64_t count = 0;
            while (x + count < m_ && y + count < n_ && a_[x + count] == b_[y + count]) {
                ++count;
            }
            work += count;
            // Equal stretches shorter than 4 bytes do not advance y, so they count as edits and
            // cannot anchor a position.
            if (count >= 4) {
                nodes_.push_back({x, y, count, entry.runs});
                entry.runs = static_cast<std::int32_t>(nodes_.size() - 1);
                entry.y = y + count;
            }
        }
        return entry;
    }

    bool savedIsA_;
    const std::uint8_t* a_;
    const std::uint8_t* b_;
    std::int64_t m_;
    std::int64_t n_;
    std::int64_t offset_ = 0;
    std::vector<Entry> fp_;
    std::vector<Node> nodes_;
};

} // namespace

void resetCodePointerOptions() {
    cachedOptions = CodePointerOptions();
}

void writeCodePointer(kelp::io::OutputStream& out, const QelReader& reader, std::int32_t position) {
    // Both calls happen before the range check, so even an out-of-range position fixes the cached
    // window options.
    std::int32_t lenBack = option(cachedOptions.contextLenBack, reader, "ContextLenBack", 256);
    std::int32_t lenFore = option(cachedOptions.contextLenFore, reader, "ContextLenFore", 256);
    const auto& code = reader.code();
    std::int64_t length = static_cast<std::int64_t>(reader.codeLength());
    std::int64_t a = position;
    // An out-of-range position is written with no label and no window. readCodePointer then
    // returns the offset unchanged, which reproduces the position.
    if (a < 0 || a > length) {
        writeSizedString(out, "");
        writeI32(out, position);
        writeU32(out, 0);
        writeU32(out, 0);
        return;
    }
    const auto& labels = reader.codeLabels();
    std::optional<std::size_t> label = findLabel(labels, a, length);
    // An empty name is read back as no label, so such a label falls back to the whole code.
    if (label && labels[*label].first.empty()) {
        label.reset();
    }
    Region region{0, length};
    if (label) {
        region = labelRegion(labels, *label, length);
    }
    writeSizedString(out, label ? labels[*label].first : std::string());
    writeI32(out, static_cast<std::int32_t>(a - region.start));
    // The window is clamped to the region. Example: with region [100, 300), a = 120 and both
    // lengths 256, back = 20 and fore = 180.
    std::int64_t back =
        std::max<std::int64_t>(0, std::min<std::int64_t>(a - region.start, lenBack));
    std::int64_t fore = std::max<std::int64_t>(0, std::min<std::int64_t>(region.end - a, lenFore));
    writeU32(out, static_cast<std::uint32_t>(back));
    writeU32(out, static_cast<std::uint32_t>(fore));
    if (back + fore > 0) {
        out.write(code->data() + (a - back), static_cast<std::uint32_t>(back + fore));
    }
}

std::int32_t readCodePointer(kelp::io::InputStream& in, const QelReader& reader) {
    std::string name = kelp::io::readSizedString(in, qel::kMaxStringLength);
    const auto& labels = reader.codeLabels();
    std::optional<std::size_t> label;
    if (!name.empty()) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (labels[i].first == name) {
                label = i;
                break;
            }
        }
        if (!label) {
            formatError();
        }
    }
    // Read as u32 and reinterpreted, which matches the i32 bit pattern from writeI32.
    auto offset = static_cast<std::int32_t>(kelp::io::readU32(in));
    std::uint32_t back = kelp::io::readU32(in);
    std::uint32_t fore = kelp::io::readU32(in);
    if (back > kMaxContext || fore > kMaxContext) {
        formatError();
    }
    // Adds the label's current address to the offset, so a moved label moves the position with it.
    std::int64_t position = static_cast<std::int64_t>(offset) + (label ? labels[*label].second : 0);
    if (position < std::numeric_limits<std::int32_t>::min() ||
        position > std::numeric_limits<std::int32_t>::max()) {
        formatError();
    }
    if (back + fore == 0) {
        return static_cast<std::int32_t>(position);
    }
    std::vector<std::uint8_t> context = kelp::io::readBytes(in, back + fore);

    std::int32_t matchBack =
        option(cachedOptions.matchLenBack, reader, "CompletelyMatchingLenBack", 2);
    std::int32_t matchFore =
        option(cachedOptions.matchLenFore, reader, "CompletelyMatchingLenFore", 4);
    // With both match lengths at most 0, the position is returned without looking at the code.
    if (matchBack <= 0 && matchFore <= 0) {
        return static_cast<std::int32_t>(position);
    }

    std::int64_t length = static_cast<std::int64_t>(reader.codeLength());
    Region region{0, length};
    if (label) {
        region = labelRegion(labels, *label, length);
    }
    if (region.start >= region.end) {
        formatError();
    }
    const std::uint8_t* code = reader.code()->data();

    // Quick check: the bytes right around the position are unchanged.
    if (position - back >= region.start && position + fore <= region.end) {
        std::int64_t checkBack = std::max<std::int64_t>(0, std::min<std::int64_t>(back, matchBack));
        std::int64_t checkFore = std::max<std::int64_t>(0, std::min<std::int64_t>(fore, matchFore));
        if (std::equal(code + position - checkBack, code + position + checkFore,
                       context.data() + back - checkBack)) {
            return static_cast<std::int32_t>(position);
        }
    }

    // Relocation: find where the saved window's bytes now stand in the label's region.
    RunFinder finder(context.data(), static_cast<std::int64_t>(context.size()), code + region.start,
                     region.end - region.start);
    std::optional<std::vector<Run>> runs = finder.find();
    if (!runs) {
        formatError();
    }
    // d is the saved position's index in the window. It must fall strictly inside a run (savedFrom
    // < d < savedTo), so the bytes on both sides matched. Example: a run [200, 300) with codeFrom
    // 50 and d = 256 gives region.start + 106.
    std::int64_t d = back;
    for (const Run& run : *runs) {
        if (run.savedFrom >= d || run.savedTo == d) {
            formatError();
        }
        if (run.savedTo > d) {
            return static_cast<std::int32_t>(region.start + run.codeFrom + (d - run.savedFrom));
        }
    }
    // No run reached past d, so the position is not placed.
    formatError();
}

} // namespace nov

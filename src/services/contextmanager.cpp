#include "services/contextmanager.h"

#include "enginecore/decoder.h"
#include "platform/io/atomicfileoutputstream.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/easydecryptstream.h"
#include "platform/io/easyencryptstream.h"
#include "platform/io/fileinputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/nativepath.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/text/formatdecimal.h"
#include "platform/text/log.h"
#include "platform/util/systemfolders.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nov {

namespace {

template <class Entry, class Item>
void insertAtPlace(std::vector<Entry>& list, Item* item, int place) {
    if (item == nullptr) {
        return;
    }
    for (const Entry& entry : list) {
        if (entry.first == item) {
            return;
        }
    }
    auto at = std::find_if(list.begin(), list.end(),
                           [place](const Entry& entry) { return entry.second > place; });
    list.insert(at, Entry{item, place});
}

// A zero-terminated text of at most limit bytes; nullopt when no zero byte comes within them.
std::optional<std::string> readLimitedCString(kelp::io::InputStream& in, std::size_t limit) {
    std::string text;
    for (;;) {
        std::uint8_t byte = kelp::io::readU8(in);
        if (byte == 0) {
            return text;
        }
        if (text.size() >= limit) {
            return std::nullopt;
        }
        text.push_back(static_cast<char>(byte));
    }
}

// The head of one entry of the summaries block.
struct SummaryEntryHead {
    std::string name;
    std::uint16_t version;
    std::uint16_t revision;
    std::uint32_t size;
};

SummaryEntryHead readEntryHead(kelp::io::InputStream& in) {
    std::optional<std::string> name = readLimitedCString(in, ContextManager::kMaxSummaryNameBytes);
    if (!name) {
        throw kelp::io::IOFormatException();
    }
    SummaryEntryHead head{std::move(*name), 0, 0, 0};
    head.version = kelp::io::readU16(in);
    head.revision = kelp::io::readU16(in);
    head.size = kelp::io::readU32(in);
    return head;
}

void writeU16(kelp::io::OutputStream& out, std::uint16_t value) {
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                             static_cast<std::uint8_t>(value >> 8)};
    out.write(bytes, 2);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(kelp::io::toNativePath(path).c_str(), &info) == 0;
}

} // namespace

ContextManager::ContextManager() = default;
ContextManager::~ContextManager() = default;

void ContextManager::setTitleAndVersion(const std::string& title, const std::string& version) {
    gameTypeText_ = "NOV5 GAME CONTEXT FILE:" + title + ":" + version;
    systemTypeText_ = "NOV5 SYSTEM CONTEXT FILE:" + title + ":" + version;
}

// ---- registration

void ContextManager::addGameHolder(ContextHolder* holder, GameHolderPlace place) {
    insertAtPlace(gameHolders_, holder, static_cast<int>(place));
}

void ContextManager::addSystemHolder(ContextHolder* holder, SystemHolderPlace place) {
    insertAtPlace(systemHolders_, holder, static_cast<int>(place));
}

void ContextManager::addSummarizer(ContextSummarizer* summarizer, SummarizerPlace place) {
    insertAtPlace(summarizers_, summarizer, static_cast<int>(place));
}

void ContextManager::removeGameHolder(ContextHolder* holder) {
    std::erase_if(gameHolders_, [holder](const GameEntry& e) { return e.first == holder; });
}

void ContextManager::removeSystemHolder(ContextHolder* holder) {
    std::erase_if(systemHolders_, [holder](const GameEntry& e) { return e.first == holder; });
}

void ContextManager::removeSummarizer(ContextSummarizer* summarizer) {
    std::erase_if(summarizers_,
                  [summarizer](const SummarizerEntry& e) { return e.first == summarizer; });
}

std::vector<ContextHolder*> ContextManager::gameHolders() const {
    std::vector<ContextHolder*> list;
    for (const GameEntry& entry : gameHolders_) {
        list.push_back(entry.first);
    }
    return list;
}

std::vector<ContextHolder*> ContextManager::systemHolders() const {
    std::vector<ContextHolder*> list;
    for (const GameEntry& entry : systemHolders_) {
        list.push_back(entry.first);
    }
    return list;
}

std::vector<ContextSummarizer*> ContextManager::summarizers() const {
    std::vector<ContextSummarizer*> list;
    for (const SummarizerEntry& entry : summarizers_) {
        list.push_back(entry.first);
    }
    return list;
}

ContextSummarizer* ContextManager::findSummarizer(std::string_view name) const {
    for (const SummarizerEntry& entry : summarizers_) {
        if (name == entry.first->getName()) {
            return entry.first;
        }
    }
    return nullptr;
}

// ---- snapshots

ContextManager::Snapshot ContextManager::makeSnapshot(const std::vector<GameEntry>& holders) {
    auto bytes = std::make_shared<kelp::io::ByteArrayOutputStream>();
    try {
        for (const GameEntry& entry : holders) {
            entry.first->save(*bytes);
        }
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bytes;
}

std::vector<std::vector<std::uint8_t>> ContextManager::holderRecords() {
    std::vector<std::vector<std::uint8_t>> records;
    for (const GameEntry& entry : gameHolders_) {
        kelp::io::ByteArrayOutputStream bytes;
        try {
            entry.first->save(bytes);
        } catch (const kelp::io::IOException&) {
            records.emplace_back();
            continue;
        }
        records.emplace_back(bytes.data(), bytes.data() + bytes.size());
    }
    return records;
}

std::optional<std::uint64_t> ContextManager::readerWaitsNow() const {
    if (const std::shared_ptr<const Decoder> decoder = decoder_.lock()) {
        return decoder->readerWaits();
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ContextManager::textWritesNow() const {
    if (const std::shared_ptr<const Decoder> decoder = decoder_.lock()) {
        return decoder->textWrites();
    }
    return std::nullopt;
}

ContextManager::PlaceJoin ContextManager::joinAtCurrentSnapshotsPlace(bool pageClear) const {
    const std::optional<std::uint64_t> waits = readerWaitsNow();
    if (!waits || !current_) {
        return PlaceJoin::NewPlace;
    }
    if (rewoundAtReaderWaits_ == waits) {
        return PlaceJoin::SamePlace;
    }
    if (!pageClear) {
        // The save point of a page that a page clear began; two save points without a page
        // clear stay two places.
        if (pageClearAtReaderWaits_ != waits) {
            return PlaceJoin::NewPlace;
        }
        if (pageClearAtTextWrites_ == textWritesNow()) {
            return PlaceJoin::SamePlace;
        }
        // Text was shown since. A loaded place is joined only by the save point of the page
        // saved between its page clear and its save point, which shows nothing before it; a
        // page clear's place is joined, unless a page clear follows at once.
        return loadedPlace_ ? PlaceJoin::NewPlace : PlaceJoin::SamePlaceKeepingReplaced;
    }
    // A page clear begins a page of its own unless the place before it showed the reader
    // nothing: a page that wrote its text and went on by itself stays to go back to.
    const bool showedNothing = savePointAtReaderWaits_ == waits && placeTextWritesAt_ &&
                               placeTextWritesAt_ == textWritesNow();
    return showedNothing ? PlaceJoin::SamePlace : PlaceJoin::NewPlace;
}

bool ContextManager::takeSnapshot(bool keepPrevious) {
    if (keepPrevious) {
        return takeSavePointSnapshot(false);
    }
    pageClearAtReaderWaits_.reset();
    pageClearAtTextWrites_.reset();
    loadedPlace_ = false;
    savePointAtReaderWaits_.reset();
    rewoundAtReaderWaits_.reset();
    placeTextWritesAt_.reset();
    replacedBySavePoint_.reset();
    current_ = makeSnapshot(gameHolders_);
    if (!current_) {
        kelp::core::log(3, "%s", "The game state could not be kept for saving.");
    }
    return current_ != nullptr;
}

bool ContextManager::takePageSnapshot() {
    return takeSavePointSnapshot(true);
}

void ContextManager::pushHistory(Snapshot snapshot) {
    if (historyLimit_ == 0) {
        history_.clear();
        return;
    }
    history_.push_back(std::move(snapshot));
    while (history_.size() > static_cast<std::size_t>(historyLimit_)) {
        history_.pop_front();
    }
}

bool ContextManager::takeSavePointSnapshot(bool pageClear) {
    const std::optional<std::uint64_t> waits = readerWaitsNow();
    const std::optional<std::uint64_t> writes = textWritesNow();
    // A page clear right after a save point that joined a page clear's place with text on
    // it: the save point began a new page, and the page it joined is a place of its own.
    std::optional<ReplacedPlace> replaced = std::exchange(replacedBySavePoint_, std::nullopt);
    const bool pageBeganAtSavePoint = pageClear && replaced && waits && writes &&
                                      replaced->readerWaits == *waits &&
                                      replaced->textWrites == *writes;
    if (pageBeganAtSavePoint) {
        pushHistory(std::move(replaced->snapshot));
        placeTextWritesAt_ = replaced->textWrites;
    }
    const PlaceJoin join =
        pageBeganAtSavePoint ? PlaceJoin::SamePlace : joinAtCurrentSnapshotsPlace(pageClear);
    Snapshot snapshot = makeSnapshot(gameHolders_);
    if (!snapshot) {
        kelp::core::log(3, "%s", "The game state could not be kept for saving.");
        if (join != PlaceJoin::NewPlace) {
            // The place is still the current snapshot's.
            return false;
        }
    }
    if (historyLimit_ == 0) {
        history_.clear();
    } else if (current_ && join == PlaceJoin::NewPlace) {
        pushHistory(current_);
    }
    if (join == PlaceJoin::NewPlace) {
        placeTextWritesAt_ = writes;
    } else if (join == PlaceJoin::SamePlaceKeepingReplaced && historyLimit_ > 0) {
        replacedBySavePoint_ = ReplacedPlace{current_, *waits, *writes};
    }
    // A rewind's mark stays until the reader is asked (the count moves on); a page clear's
    // lasts only until the save point that joins it.
    pageClearAtReaderWaits_ = pageClear ? waits : std::nullopt;
    pageClearAtTextWrites_ = pageClear ? writes : std::nullopt;
    loadedPlace_ = false;
    savePointAtReaderWaits_ = waits;
    current_ = std::move(snapshot);
    return current_ != nullptr;
}

void ContextManager::beginLoadedPlace(std::optional<std::uint64_t> waits,
                                      std::optional<std::uint64_t> writes) {
    // The history starts empty, so no rewind can bring the game back to where it left: the
    // loaded place needs no rewind's mark, which would join every page played from it until
    // the reader is asked. It begins as a page clear's place does: its page's save point
    // joins it while the reader is not asked and no text is written (the save was made
    // between the page clear and the save point), and a page clear joins it only while
    // nothing was written since.
    pageClearAtReaderWaits_ = waits;
    pageClearAtTextWrites_ = writes;
    loadedPlace_ = true;
    savePointAtReaderWaits_ = waits;
    placeTextWritesAt_ = writes;
    const std::shared_ptr<const Decoder> decoder = decoder_.lock();
    if (decoder && decoder->currentCommandId() != Decoder::kNoCommand) {
        // The save was made in the middle of a page, at a command that still waited (its
        // snapshot taken at the save): the reader has seen that page as it stands, so the next
        // page clear keeps it.
        placeTextWritesAt_.reset();
    }
}

bool ContextManager::takeSnapshotBeforeSave() {
    Snapshot snapshot = makeSnapshot(gameHolders_);
    if (!snapshot) {
        kelp::core::log(3, "%s", "The game state could not be kept for saving.");
        return false;
    }
    current_ = std::move(snapshot);
    return true;
}

bool ContextManager::loadHolders(const std::vector<GameEntry>& holders, kelp::io::InputStream& in,
                                 bool descramble) {
    std::optional<kelp::io::EasyDecryptStream> decrypt;
    kelp::io::InputStream* source = &in;
    if (descramble && key_ != 0) {
        decrypt.emplace(in, key_);
        source = &*decrypt;
    }
    try {
        for (const GameEntry& entry : holders) {
            if (!entry.first->load(*source)) {
                return false;
            }
        }
        for (const GameEntry& entry : holders) {
            if (!entry.first->afterLoad()) {
                return false;
            }
        }
    } catch (const kelp::io::IOException&) {
        return false;
    } catch (const drovm::VMException&) {
        // The virtual machine's memory budget (or a state it cannot take): a failed load.
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool ContextManager::resetHolders(const std::vector<GameEntry>& holders) {
    bool ok = true;
    // Every holder is reset, whatever the one before it did; then each hears that all of them
    // are, so that what they gave up between them can go.
    for (bool after : {false, true}) {
        for (const GameEntry& entry : holders) {
            try {
                if (!(after ? entry.first->afterReset() : entry.first->reset())) {
                    ok = false;
                }
            } catch (const drovm::VMException&) {
                ok = false;
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
    }
    return ok;
}

bool ContextManager::restore(kelp::io::InputStream& in, bool descramble) {
    if (!resetHolders(gameHolders_) || !loadHolders(gameHolders_, in, descramble)) {
        return false;
    }
    return takeSnapshot(false);
}

bool ContextManager::putBack(const Snapshot& live, const Snapshot& previous) {
    if (!live) {
        return false;
    }
    kelp::io::MemoryInputStream liveIn(live->data(), live->size());
    if (!resetHolders(gameHolders_) || !loadHolders(gameHolders_, liveIn, false)) {
        return false;
    }
    current_ = previous;
    return true;
}

bool ContextManager::reset(bool clearHistory) {
    // A reset that a holder knows it cannot make changes nothing: the game, the other holders
    // and the history stay as they are.
    for (const GameEntry& entry : gameHolders_) {
        if (!entry.first->canReset()) {
            return false;
        }
    }
    // The live state, to put back should a holder fail all the same.
    Snapshot previous = current_;
    Snapshot live = makeSnapshot(gameHolders_);
    if (!resetHolders(gameHolders_)) {
        if (putBack(live, previous)) {
            return false;
        }
        kelp::core::log(3, "%s",
                        "The game state before the failed reset could not be restored.");
        if (clearHistory) {
            history_.clear();
        }
        return false;
    }
    if (clearHistory) {
        history_.clear();
    }
    return takeSnapshot(false);
}

bool ContextManager::restoreSnapshot(const Snapshot& snapshot) {
    if (!snapshot || snapshot->size() == 0) {
        return false;
    }
    kelp::io::MemoryInputStream in(snapshot->data(), snapshot->size());
    return restore(in, false);
}

bool ContextManager::rewind() {
    while (!history_.empty()) {
        Snapshot snapshot = history_.back();
        history_.pop_back();
        if (snapshot && snapshot->size() > 0) {
            // Counted before the restore: a wait for the reader that it brings back (a choice
            // the snapshot was taken at) asks the reader again, so that the place it stands
            // at stays to go back to.
            const std::optional<std::uint64_t> waits = readerWaitsNow();
            kelp::io::MemoryInputStream in(snapshot->data(), snapshot->size());
            if (restore(in, false)) {
                rewoundAtReaderWaits_ = waits;
                return true;
            }
        }
    }
    return false;
}

// ---- game files

bool ContextManager::checkFileHead(kelp::io::InputStream& in) {
    if (headerProvider_ && !headerProvider_->checkHeader(in, *this)) {
        return false;
    }
    std::optional<std::string> type = readLimitedCString(in, gameTypeText_.size());
    return type && *type == gameTypeText_;
}

bool ContextManager::skipSummaries(kelp::io::InputStream& in) {
    std::uint32_t count = kelp::io::readU32(in);
    if (count > kMaxSummaryCount) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        SummaryEntryHead head = readEntryHead(in);
        kelp::io::skipExactly(in, head.size);
    }
    return true;
}

bool ContextManager::loadFile(const std::string& path) {
    kelp::io::FileInputStream in(path);
    if (!in.isOpen()) {
        return false;
    }
    try {
        if (!checkFileHead(in) || !skipSummaries(in)) {
            return false;
        }
    } catch (const kelp::io::IOException&) {
        return false;
    }
    // The live state, to put back when the file turns out to be unloadable half-way.
    Snapshot previous = current_;
    Snapshot live = makeSnapshot(gameHolders_);
    // Counted before the restore: a wait for the reader that the load brings back asks the
    // reader after the loaded place began.
    const std::optional<std::uint64_t> waits = readerWaitsNow();
    const std::optional<std::uint64_t> writes = textWritesNow();
    if (restore(in, true)) {
        history_.clear();
        beginLoadedPlace(waits, writes);
        return true;
    }
    kelp::core::log(3, "The saved game could not be loaded: %s", path.c_str());
    if (putBack(live, previous)) {
        return false;
    }
    kelp::core::log(3, "%s",
                    "The game state before the failed load could not be restored; the "
                    "game starts again.");
    this->reset(true);
    return false;
}

bool ContextManager::writeBody(kelp::io::OutputStream& out,
                               const kelp::io::ByteArrayOutputStream& bytes) {
    if (bytes.size() == 0) {
        return false;
    }
    if (key_ != 0) {
        kelp::io::EasyEncryptStream scramble(out, key_);
        scramble.write(bytes.data(), bytes.size());
    } else {
        out.write(bytes.data(), bytes.size());
    }
    return true;
}

bool ContextManager::saveFile(const std::string& path) {
    if (!current_) {
        kelp::core::log(3, "Nothing to save into %s: the game state was not kept.", path.c_str());
        return false;
    }
    Snapshot snapshot = current_;
    kelp::io::AtomicFileOutputStream out(path);
    if (!out.isOpen()) {
        kelp::core::log(3, "The game could not be saved: cannot create %s", path.c_str());
        return false;
    }
    try {
        if (headerProvider_) {
            headerProvider_->writeHeader(out, *this);
        }
        out.write(gameTypeText_.c_str(), static_cast<std::uint32_t>(gameTypeText_.size() + 1));
        writeU32(out, static_cast<std::uint32_t>(summarizers_.size()));
        for (const SummarizerEntry& entry : summarizers_) {
            ContextSummarizer* summarizer = entry.first;
            const char* name = summarizer->getName();
            out.write(name, static_cast<std::uint32_t>(std::char_traits<char>::length(name) + 1));
            writeU16(out, summarizer->getVersion());
            writeU16(out, summarizer->getRevision());
            // The data goes through a buffer so that the size written is the size that follows.
            kelp::io::ByteArrayOutputStream data;
            summarizer->writeData(data);
            writeU32(out, data.size());
            if (data.size() > 0) {
                out.write(data.data(), data.size());
            }
        }
        if (!writeBody(out, *snapshot)) {
            kelp::core::log(3, "The game could not be saved: the game state is empty (%s)",
                            path.c_str());
            return false;
        }
    } catch (const kelp::io::IOException&) {
        kelp::core::log(3, "The game could not be saved: writing %s failed", path.c_str());
        return false;
    } catch (const std::bad_alloc&) {
        kelp::core::log(3, "The game could not be saved: out of memory while writing %s",
                        path.c_str());
        return false;
    } catch (const std::length_error&) {
        kelp::core::log(3, "The game could not be saved: out of memory while writing %s",
                        path.c_str());
        return false;
    }
    if (!out.commit()) {
        kelp::core::log(3, "The game could not be saved: %s was not replaced", path.c_str());
        return false;
    }
    return true;
}

// ---- summaries

std::shared_ptr<ContextSummary> ContextManager::readSummaries(kelp::io::InputStream& in,
                                                              std::vector<std::string>* names) {
    std::uint32_t count = kelp::io::readU32(in);
    if (count > kMaxSummaryCount) {
        return nullptr;
    }
    auto summary = std::make_shared<ContextSummary>();
    summary->reserve(count);
    if (names != nullptr && names->empty()) {
        return summary;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        SummaryEntryHead head = readEntryHead(in);
        if (names != nullptr &&
            std::find(names->begin(), names->end(), head.name) == names->end()) {
            kelp::io::skipExactly(in, head.size);
            continue;
        }
        ContextSummarizer* summarizer = findSummarizer(head.name);
        if (summarizer == nullptr || summarizer->getVersion() != head.version ||
            head.revision > summarizer->getRevision()) {
            kelp::io::skipExactly(in, head.size);
            continue;
        }
        // The summarizer reads from a window of exactly the entry's size.
        std::vector<std::uint8_t> data = kelp::io::readBytes(in, head.size);
        kelp::io::MemoryInputStream window(data.data(), data.size());
        std::shared_ptr<ContextSummaryItem> item = summarizer->readSummary(window);
        if (!item) {
            return nullptr;
        }
        summary->push_back({head.name, std::move(item)});
        if (names != nullptr) {
            std::erase(*names, head.name);
            if (names->empty()) {
                break;
            }
        }
    }
    return summary;
}

std::shared_ptr<ContextSummary> ContextManager::readFileSummaries(const std::string& path,
                                                                  std::vector<std::string>* names) {
    kelp::io::FileInputStream in(path);
    if (!in.isOpen()) {
        return nullptr;
    }
    try {
        if (!checkFileHead(in)) {
            return nullptr;
        }
        return readSummaries(in, names);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<ContextSummary> ContextManager::readSlotSummaries(std::int32_t slot,
                                                                  std::vector<std::string>* names) {
    return readFileSummaries(slotFileName(slot), names);
}

std::shared_ptr<ContextSummary> ContextManager::makeCurrentSummaries() {
    auto summary = std::make_shared<ContextSummary>();
    for (const SummarizerEntry& entry : summarizers_) {
        if (std::shared_ptr<ContextSummaryItem> item = entry.first->makeCurrentSummary()) {
            summary->push_back({entry.first->getName(), std::move(item)});
        }
    }
    return summary;
}

std::uint64_t ContextManager::summaryDataOffset(const ContextSummarizer* target) {
    std::uint64_t offset = gameTypeText_.size() + 1 + 4;
    for (const SummarizerEntry& entry : summarizers_) {
        offset += std::char_traits<char>::length(entry.first->getName()) + 9;
        if (entry.first == target) {
            return offset;
        }
        offset += entry.first->getDataSize();
    }
    return 0;
}

// ---- file names

std::string ContextManager::slotFileName(std::int32_t slot) const {
    return makePath(slotPrefix_ + kelp::formatDecimal(slot, 3, '0') + extension_);
}

std::string ContextManager::quickFileName(std::int32_t n) const {
    return makePath(quickBaseName(n));
}

std::string ContextManager::quickBaseName(std::int64_t n) const {
    if (quickCount_ > 1 || n != 0) {
        return quickPrefix_ + std::to_string(n) + extension_;
    }
    return quickPrefix_ + extension_;
}

namespace {

const ContextSummaryDate* dateOf(const std::shared_ptr<ContextSummary>& summary) {
    std::shared_ptr<ContextSummaryItem> item = findSummaryItem(summary.get(), "date");
    return dynamic_cast<const ContextSummaryDate*>(item.get());
}

} // namespace

std::string ContextManager::nextQuickSaveFileName() {
    if (quickCount_ <= 1) {
        return quickFileName(0);
    }
    std::int32_t oldest = 0;
    std::int64_t oldestTime = 0;
    for (std::int32_t n = 0; n < quickCount_; ++n) {
        std::vector<std::string> names{"date"};
        std::shared_ptr<ContextSummary> summary = readFileSummaries(quickFileName(n), &names);
        const ContextSummaryDate* date = dateOf(summary);
        if (date == nullptr) {
            return quickFileName(n);
        }
        if (n == 0 || date->time < oldestTime) {
            oldest = n;
            oldestTime = date->time;
        }
    }
    return quickFileName(oldest);
}

std::vector<ContextManager::QuickSaveFile> ContextManager::listQuickSaveFiles() {
    std::vector<QuickSaveFile> files;
    for (std::int32_t n = 0; n < quickCount_; ++n) {
        std::string path = quickFileName(n);
        std::shared_ptr<ContextSummary> summary = readFileSummaries(path, nullptr);
        const ContextSummaryDate* date = dateOf(summary);
        if (date == nullptr) {
            continue;
        }
        auto at = std::find_if(files.begin(), files.end(), [date](const QuickSaveFile& file) {
            return dateOf(file.summary)->time <= date->time;
        });
        files.insert(at, QuickSaveFile{std::move(path), std::move(summary)});
    }
    return files;
}

namespace {

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<prefix><digits><extension>", with at least minDigits digits.
bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view extension,
                    std::size_t minDigits) {
    if (name.size() < prefix.size() + extension.size() + minDigits || !name.starts_with(prefix) ||
        !name.ends_with(extension)) {
        return false;
    }
    return allDigits(name.substr(prefix.size(), name.size() - prefix.size() - extension.size()));
}

// The number a decimal text without leading zeros ("0" itself aside) stands for, when it holds
// at most ten digits.
std::optional<std::int64_t> plainNumber(std::string_view text) {
    if (text.empty() || text.size() > 10 || !allDigits(text) ||
        (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    return std::stoll(std::string(text));
}

} // namespace

bool ContextManager::isSlotBaseName(std::string_view name) const {
    if (!isNumberedName(name, slotPrefix_, extension_, 3)) {
        return false;
    }
    // slotFileName writes the number with three digits at least, zeros in front.
    const std::string_view digits =
        name.substr(slotPrefix_.size(), name.size() - slotPrefix_.size() - extension_.size());
    if (digits.size() == 3) {
        return true;
    }
    const std::optional<std::int64_t> slot = plainNumber(digits);
    return slot && *slot <= std::numeric_limits<std::int32_t>::max();
}

std::string
ContextManager::quickFileNameTakenFrom(const std::vector<std::string>& otherNames) const {
    // Whether "<quick prefix><n><extension>" is a slot's name depends only on the number of
    // digits n has when the quick prefix starts with the slot prefix, so the first numbers of one,
    // two and three digits stand for all others. When the slot prefix is the quick prefix
    // followed by the digits t, the first number that makes a slot's name is t000.
    std::vector<std::int64_t> numbers{0};
    if (quickCount_ > 1) {
        numbers.insert(numbers.end(), {10, 100});
        if (std::string_view(slotPrefix_).starts_with(quickPrefix_)) {
            const std::optional<std::int64_t> tail =
                plainNumber(std::string_view(slotPrefix_).substr(quickPrefix_.size()));
            if (tail && *tail > 0) {
                numbers.push_back(*tail * 1000);
            }
        }
    }
    for (const std::int64_t n : numbers) {
        if (n < quickCount_ && isSlotBaseName(quickBaseName(n))) {
            return makePath(quickBaseName(n));
        }
    }
    for (const std::string& name : otherNames) {
        if (quickCount_ <= 1) {
            if (name == quickBaseName(0)) {
                return makePath(name);
            }
            continue;
        }
        const std::string_view view(name);
        if (view.size() <= quickPrefix_.size() + extension_.size() ||
            !view.starts_with(quickPrefix_) || !view.ends_with(extension_)) {
            continue;
        }
        const std::optional<std::int64_t> n = plainNumber(view.substr(
            quickPrefix_.size(), view.size() - quickPrefix_.size() - extension_.size()));
        if (n && *n < quickCount_) {
            return makePath(name);
        }
    }
    return {};
}

std::size_t
ContextManager::removeLeftoverTemporaryFiles(const std::vector<std::string>& otherNames) {
    static constexpr std::string_view kTail = ".tmp.";
    static constexpr std::size_t kRandomChars = 6;
    const std::string slot = kelp::acpToUtf8(slotPrefix_);
    const std::string quick = kelp::acpToUtf8(quickPrefix_);
    const std::string extension = kelp::acpToUtf8(extension_);
    std::vector<std::string> others;
    for (const std::string& name : otherNames) {
        if (!name.empty()) {
            others.push_back(kelp::acpToUtf8(name));
        }
    }
    const std::string folder = directory_.empty() ? "." : kelp::io::toNativePath(directory_);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return 0;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name.size() <= kTail.size() + kRandomChars) {
            continue;
        }
        std::string_view random = name.substr(name.size() - kRandomChars);
        std::string_view base = name.substr(0, name.size() - kRandomChars - kTail.size());
        if (name.substr(base.size(), kTail.size()) != kTail ||
            !std::all_of(random.begin(), random.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            continue;
        }
        bool managed = isNumberedName(base, slot, extension, 1) ||
                       isNumberedName(base, quick, extension, 0) ||
                       std::find(others.begin(), others.end(), base) != others.end();
        if (managed) {
            leftovers.emplace_back(name);
        }
    }
    std::size_t removed = 0;
    for (const std::string& name : leftovers) {
        std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            kelp::core::log(3, "Removed the unfinished save file %s", path.c_str());
        }
    }
    return removed;
}

// ---- system context

bool ContextManager::loadSystemFile(const std::string& path) {
    kelp::io::FileInputStream in(path);
    if (!in.isOpen()) {
        return false;
    }
    try {
        std::optional<std::string> type = readLimitedCString(in, systemTypeText_.size());
        if (!type || *type != systemTypeText_) {
            return false;
        }
    } catch (const kelp::io::IOException&) {
        return false;
    }
    return resetHolders(systemHolders_) && loadHolders(systemHolders_, in, true);
}

bool ContextManager::loadSystemContext() {
    if (loadSystemFile(systemFilePath_)) {
        return true;
    }
    resetHolders(systemHolders_);
    if (fileExists(systemFilePath_)) {
        // Keep the file that could not be read: the next save would overwrite it.
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        ::localtime_r(&now, &parts);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
        std::string native = kelp::io::toNativePath(systemFilePath_);
        std::string aside = native + ".bad-" + stamp;
        if (std::rename(native.c_str(), aside.c_str()) == 0) {
            kelp::core::log(3, "The system data file could not be read and was kept as %s",
                            aside.c_str());
        } else {
            kelp::core::log(3, "The system data file %s could not be read or moved aside",
                            native.c_str());
        }
    }
    return false;
}

bool ContextManager::saveSystemContext() {
    Snapshot snapshot = makeSnapshot(systemHolders_);
    if (!snapshot) {
        kelp::core::log(3, "%s", "The system data could not be collected for saving.");
        return false;
    }
    kelp::io::AtomicFileOutputStream out(systemFilePath_);
    if (!out.isOpen()) {
        kelp::core::log(3, "The system data could not be saved: cannot create %s",
                        systemFilePath_.c_str());
        return false;
    }
    try {
        out.write(systemTypeText_.c_str(), static_cast<std::uint32_t>(systemTypeText_.size() + 1));
        if (!writeBody(out, *snapshot)) {
            return false;
        }
    } catch (const kelp::io::IOException&) {
        kelp::core::log(3, "The system data could not be saved: writing %s failed",
                        systemFilePath_.c_str());
        return false;
    }
    if (!out.commit()) {
        kelp::core::log(3, "The system data could not be saved: %s was not replaced",
                        systemFilePath_.c_str());
        return false;
    }
    return true;
}

} // namespace nov

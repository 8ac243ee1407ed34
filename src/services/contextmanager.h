#pragma once

#include "services/contextsummary.h"
#include "text/textarea/textservices.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelp::io {
class ByteArrayOutputStream;
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class ContextManager;
class Decoder;

// Writes and checks an extra header in front of game files.
class ContextFileHeaderProvider {
public:
    virtual ~ContextFileHeaderProvider() = default;
    virtual void writeHeader(kelp::io::OutputStream& out, ContextManager& manager) = 0;
    // False when the file's header is not this game's; a short header raises
    // kelp::io::IOFormatException.
    virtual bool checkHeader(kelp::io::InputStream& in, ContextManager& manager) = 0;
};

// Places of the game holders. The records of a game file stand in this order, so the order is
// part of the file format: a holder is registered at its place, whenever it is created, and
// holders that a player does not have leave their places empty.
enum class GameHolderPlace : int {
    GameVariables = 1,
    Decoder,
    RandomGenerator,
    MessageHistory,
    UserCommands,
    ExecSpeed,
    Audio,
    Cameras,
    LayerManager,
    ScreenArea,
    GraphArea,
    GraphCommands,
    FrameHider,
    UserLayerAttributes,
    TextArea,
    TextAreaSelector,
    SelectCommands,
    DynamicLayerController,
    LayerCursors,
    ClickCommands,
    AutoClick,
    TimerEvents,
    EventManager,
    Chapter,
    SaveGroup,
    LoadGroup,
    SaveLoadProxy,
    // Holders without a place of their own go after all of the above, in registration order.
    End,
};

// Places of the system holders in the system context file.
enum class SystemHolderPlace : int {
    SystemVariables = 1,
    ResourceReadCheckList,
    ReadMessages,
    End,
};

// Places of the summarizers in the summaries block of game files.
enum class SummarizerPlace : int {
    Date = 1,
    Chapter,
    Comment,
    Thumbnail,
    End,
};

// The save data of the player: the game context (the state of a play-through, kept as the
// snapshot of the last save point and written to slot, quick and named files) and the system
// context (state shared by all play-throughs, in the system context file). Holders and
// summarizers are not owned: whoever registers one keeps it alive as long as the manager.
//
// Every file is replaced as a whole: a save writes a temporary file beside the target and
// renames it over the target only when every byte reached the disk, so a failed save leaves
// the previous file as it was.
class ContextManager : public SnapshotTaker {
public:
    using Snapshot = std::shared_ptr<const kelp::io::ByteArrayOutputStream>;

    static constexpr std::uint32_t kMaxSummaryCount = 99;
    static constexpr std::size_t kMaxSummaryNameBytes = 255;
    static constexpr std::size_t kMaxTypeTextBytes = 65536;

    ContextManager();
    ~ContextManager() override;
    ContextManager(const ContextManager&) = delete;
    ContextManager& operator=(const ContextManager&) = delete;

    // ---- settings (made once by the wiring)
    void setContextDirectory(std::string directory) { directory_ = std::move(directory); }
    const std::string& contextDirectory() const { return directory_; }
    void setContextKey(std::uint8_t key) { key_ = key; }
    std::uint8_t contextKey() const { return key_; }
    void setFileExtension(std::string extension) { extension_ = std::move(extension); }
    const std::string& fileExtension() const { return extension_; }
    void setSlotPrefix(std::string prefix) { slotPrefix_ = std::move(prefix); }
    void setQuickPrefix(std::string prefix) { quickPrefix_ = std::move(prefix); }
    // 0 or below counts as 1: quick saves always go to a file that quick load lists.
    void setQuickFileCount(std::int32_t count) { quickCount_ = count < 1 ? 1 : count; }
    std::int32_t quickFileCount() const { return quickCount_; }
    // "NOV5 GAME CONTEXT FILE:" and "NOV5 SYSTEM CONTEXT FILE:", each + title + ":" + version.
    void setTitleAndVersion(const std::string& title, const std::string& version);
    const std::string& gameTypeText() const { return gameTypeText_; }
    const std::string& systemTypeText() const { return systemTypeText_; }
    void setSystemFilePath(std::string path) { systemFilePath_ = std::move(path); }
    const std::string& systemFilePath() const { return systemFilePath_; }
    // Negative counts as 0.
    void setHistoryLimit(std::int32_t limit) { historyLimit_ = limit < 0 ? 0 : limit; }
    std::int32_t historyLimit() const { return historyLimit_; }
    void setHeaderProvider(std::shared_ptr<ContextFileHeaderProvider> provider) {
        headerProvider_ = std::move(provider);
    }
    ContextFileHeaderProvider* headerProvider() const { return headerProvider_.get(); }
    // The decoder that runs the code whose save points take snapshots. Without it every save
    // point keeps the previous snapshot in the history.
    void setDecoder(std::weak_ptr<const Decoder> decoder) { decoder_ = std::move(decoder); }

    // ---- registration
    // Inserts the holder at its place: after every holder registered at the same or an earlier
    // place, before every holder of a later place. A holder already registered is not added
    // again; null is ignored.
    void addGameHolder(ContextHolder* holder, GameHolderPlace place = GameHolderPlace::End);
    void addSystemHolder(ContextHolder* holder, SystemHolderPlace place = SystemHolderPlace::End);
    void addSummarizer(ContextSummarizer* summarizer, SummarizerPlace place = SummarizerPlace::End);
    // Takes the holder out of the list (a component that goes before the manager).
    void removeGameHolder(ContextHolder* holder);
    void removeSystemHolder(ContextHolder* holder);
    void removeSummarizer(ContextSummarizer* summarizer);
    std::vector<ContextHolder*> gameHolders() const;
    std::vector<ContextHolder*> systemHolders() const;
    std::vector<ContextSummarizer*> summarizers() const;
    ContextSummarizer* findSummarizer(std::string_view name) const;

    // ---- game context
    // Every game holder back to its start; with clearHistory the rewind history goes too. A
    // new snapshot is taken. False when a holder could not be reset: when one knows it before
    // (canReset), nothing changes; when one fails all the same, the state from before is put
    // back as a failed load puts it back, and the history stays.
    virtual bool reset(bool clearHistory);
    // Loads a game file. On a failure after the holders were touched (a record that does not
    // read, or state beyond the virtual machine's memory budget) the live state from before the
    // load is put back (the current snapshot and the history stay as they were). A loaded game
    // has no history: the place loaded is the first to go back to, a place of its own as a
    // page clear's is (see takePageSnapshot), except that the next save point joins it only
    // while no text has been written since the load (the save was made between a page clear
    // and its save point); when it was saved in the middle of a page (the scenario asks for a
    // snapshot before every save), a page clear after it always keeps it.
    virtual bool loadFile(const std::string& path);
    // Writes the current snapshot as a game file; false (and a log line) when there is none or
    // the file could not be written, in which case the previous file is unchanged.
    virtual bool saveFile(const std::string& path);
    // With keepPrevious (a save point) the current snapshot moves into the rewind history
    // first, unless the reader would find nothing between the two places: the new snapshot
    // then takes the current one's place instead. That is so when a page clear took the
    // current snapshot (takePageSnapshot) and the scenario has not asked the reader for
    // anything since, whatever ran in between (a load's place counts as a page clear's while
    // no text has been written since the load); and when a rewind restored the current
    // snapshot and the scenario has not asked the reader since (otherwise a rewind would bring
    // back the place it left). A save point that joins a page clear's place after text was
    // written there keeps the snapshot it replaced until it is known whether the save point
    // began a page of its own: see takePageSnapshot. A replacing snapshot that cannot be made
    // leaves the current one. Without keepPrevious the history stays as it is and the snapshot
    // starts afresh (start-up, reset, load, rewind).
    bool takeSnapshot(bool keepPrevious) override;
    // A page clear's save point: as takeSnapshot (true), and the next save point of the page
    // joins it as long as the reader is not asked for anything before it. The page clear
    // itself joins the place before it (a save point or a page clear) only when that place
    // showed the reader nothing: it neither asked the reader nor wrote text to a page since
    // it began (a rewind restored it: only the reader being asked counts). A page clear that
    // follows a save point with nothing written and nothing asked between them, where that
    // save point joined a page clear's place that had shown text, shows that the save point
    // began a new page ("71, 538"): the snapshot the save point replaced goes back into the
    // history as a place of its own, and the page clear joins the save point. When text or a
    // wait for the reader comes first, the join stands ("538, text, 71" is one place).
    bool takePageSnapshot() override;
    // The snapshot a save writes when the scenario asks for one before every save: it takes
    // the current snapshot's place and keeps what is known of that place (a page clear, a
    // rewind or a load before it), so that saving changes nothing of what a rewind goes back
    // to. When it cannot be made the current snapshot stays and the result is false.
    bool takeSnapshotBeforeSave();
    virtual std::shared_ptr<ContextSummary> readSlotSummaries(std::int32_t slot,
                                                              std::vector<std::string>* names);
    virtual std::shared_ptr<ContextSummary> readFileSummaries(const std::string& path,
                                                              std::vector<std::string>* names);

    Snapshot currentSnapshot() const { return current_; }
    bool restoreSnapshot(const Snapshot& snapshot);
    bool rewind();
    bool hasHistory() const { return !history_.empty(); }
    const std::deque<Snapshot>& history() const { return history_; }
    // Each game holder's record of the live state, in list order (empty for a holder whose
    // save fails).
    std::vector<std::vector<std::uint8_t>> holderRecords();

    // ---- file names
    std::string makePath(const std::string& fileName) const { return directory_ + fileName; }
    std::string slotFileName(std::int32_t slot) const;
    std::string quickFileName(std::int32_t n) const;
    // The name (in the context directory) of a quick file that is also a slot file's name or one
    // of the given plain names (the system file, the save on exit), so that a quick save would
    // overwrite that file; empty when every quick file has a name of its own. Empty prefixes and
    // extensions and a long rotation make such names possible.
    std::string quickFileNameTakenFrom(const std::vector<std::string>& otherNames) const;
    std::string nextQuickSaveFileName();
    struct QuickSaveFile {
        std::string path;
        std::shared_ptr<ContextSummary> summary;
    };
    std::vector<QuickSaveFile> listQuickSaveFiles();
    // Removes the temporary files "<name>.tmp.XXXXXX" that a save cut short (the process killed
    // between writing and renaming) left in the context directory, for the names this manager
    // writes: slot and quick files and the given plain names (the system file, the save on
    // exit). Only while no other player can be saving into the directory. Returns how many went.
    std::size_t removeLeftoverTemporaryFiles(const std::vector<std::string>& otherNames);

    // ---- summaries
    std::shared_ptr<ContextSummary> makeCurrentSummaries();
    // The thumbnail's offset from the end of the header (see ContextFileHeaderRich), 0 when
    // the summarizer is not registered.
    std::uint64_t summaryDataOffset(const ContextSummarizer* summarizer);

    // ---- system context
    bool loadSystemFile(const std::string& path);
    // Loads the system file; on failure every system holder is reset. A file that exists but
    // cannot be loaded is first moved aside (its name + ".bad-" + a time stamp), so that the
    // next save does not destroy it.
    bool loadSystemContext();
    bool saveSystemContext();

private:
    // The file name of quick file n, without the directory.
    std::string quickBaseName(std::int64_t n) const;
    // Whether a name (without the directory) is the file name of a slot.
    bool isSlotBaseName(std::string_view name) const;

    using GameEntry = std::pair<ContextHolder*, int>;
    using SummarizerEntry = std::pair<ContextSummarizer*, int>;

    Snapshot makeSnapshot(const std::vector<GameEntry>& holders);
    // What a save point (a page clear's or not) makes of the current snapshot's place.
    enum class PlaceJoin {
        // The current snapshot is a place of its own and goes into the history.
        NewPlace,
        // The new snapshot takes the current one's place.
        SamePlace,
        // As SamePlace, though the page had shown text: the snapshot replaced is kept in case
        // a page clear follows at once (see takePageSnapshot).
        SamePlaceKeepingReplaced,
    };
    PlaceJoin joinAtCurrentSnapshotsPlace(bool pageClear) const;
    bool takeSavePointSnapshot(bool pageClear);
    // Appends a snapshot to the history within its limit.
    void pushHistory(Snapshot snapshot);
    // Marks the place a load restored, with the decoder's counts from before the restore.
    void beginLoadedPlace(std::optional<std::uint64_t> waits, std::optional<std::uint64_t> writes);
    std::optional<std::uint64_t> readerWaitsNow() const;
    std::optional<std::uint64_t> textWritesNow() const;

    // Resets every holder of the list, then tells each that all are reset; false when one of
    // them failed (a false result or a failure raised, such as the virtual machine's memory
    // budget).
    bool resetHolders(const std::vector<GameEntry>& holders);
    bool restore(kelp::io::InputStream& in, bool descramble);
    // After a reset or a load failed half-way: the game holders get the live state taken
    // before it back, and the current snapshot is previous again; false when that fails too.
    bool putBack(const Snapshot& live, const Snapshot& previous);
    bool loadHolders(const std::vector<GameEntry>& holders, kelp::io::InputStream& in,
                     bool descramble);
    bool checkFileHead(kelp::io::InputStream& in);
    bool skipSummaries(kelp::io::InputStream& in);
    std::shared_ptr<ContextSummary> readSummaries(kelp::io::InputStream& in,
                                                  std::vector<std::string>* names);
    bool writeBody(kelp::io::OutputStream& out, const kelp::io::ByteArrayOutputStream& bytes);

    std::uint8_t key_ = 0;
    std::string directory_;
    std::string extension_ = ".sdt";
    std::string slotPrefix_ = "slot";
    std::string quickPrefix_ = "quick";
    std::int32_t quickCount_ = 10;
    std::string gameTypeText_;
    std::shared_ptr<ContextFileHeaderProvider> headerProvider_;
    std::vector<GameEntry> gameHolders_;
    Snapshot current_;
    std::string systemTypeText_;
    std::string systemFilePath_;
    std::vector<GameEntry> systemHolders_;
    std::vector<SummarizerEntry> summarizers_;
    std::deque<Snapshot> history_;
    std::int32_t historyLimit_ = 0;
    std::weak_ptr<const Decoder> decoder_;
    // Where the current snapshot stands, in the decoder's count of reader waits: the count when
    // a page clear took it, and the count before a load or a rewind restored it (a wait that
    // the restore brings back counts after it).
    std::optional<std::uint64_t> pageClearAtReaderWaits_;
    // The decoder's count of text writes when a page clear took it, or before a load.
    std::optional<std::uint64_t> pageClearAtTextWrites_;
    // Whether the current snapshot is a load's place that no save point or page clear joined.
    bool loadedPlace_ = false;
    // The count when a save point (a page clear's or not) took it, or before a load.
    std::optional<std::uint64_t> savePointAtReaderWaits_;
    // The count before a rewind: every save point and page clear joins the place rewound to
    // until the reader is asked.
    std::optional<std::uint64_t> rewoundAtReaderWaits_;
    // The decoder's count of text writes when the current place began: the save point that
    // pushed the place before it or put the place it had replaced back into the history (a
    // save point joining it keeps the count), or the load; none when the place has shown the
    // reader something whatever is written next.
    std::optional<std::uint64_t> placeTextWritesAt_;
    // The snapshot of a page clear's place that showed text, replaced by the save point that
    // took the current snapshot, with the decoder's counts at that save point: a page clear
    // reached with the same counts puts it back into the history.
    struct ReplacedPlace {
        Snapshot snapshot;
        std::uint64_t readerWaits = 0;
        std::uint64_t textWrites = 0;
    };
    std::optional<ReplacedPlace> replacedBySavePoint_;
};

} // namespace nov

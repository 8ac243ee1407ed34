#pragma once

#include "enginecore/pausestate.h"
#include "platform/frame/timertask.h"
#include "scenario/codereader.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nov {

class CodeCmdExecutor;
class Decoder;
class QelReader;
class VariableManager;

// Told when the scenario code ends: code 1 at the end unit or the end command, 0 when a
// command ended the scenario (a return with an empty call stack).
class DecoderListener {
public:
    virtual ~DecoderListener() = default;
    virtual void onDecoderEnd(Decoder& decoder, std::int32_t code) = 0;
};

// Runs the scenario code on the main thread as a timer task. Each run takes the next item
// through the code reader: the end of the code, an engine command (dispatched to the executor
// registered for its id) or message text (handed to the default executor). While a command is
// in progress nothing else is dispatched until its executor ends it. With keep running on, one
// run takes items until a command stays in progress, the code ends or the run budget is spent;
// otherwise one item per run, so the code advances one item per turn of the main loop.
//
// Record (no tag): keep-running byte, u32 run budget in ms, the code reader's "CoRd" record,
// i32 current command id (-2 none); with a command in progress also its start as a saved code
// position, u32 n and n bytes of the executor's saved command state.
class Decoder : public kelp::core::TimerTask, public PauseListener, public ContextHolder {
public:
    enum State : std::int32_t {
        kEnded = 0,
        kRunning = 1,
        kInCommand = 2,
        kPaused = 3,
        kPausedInCommand = 4,
    };
    static constexpr std::int32_t kNoCommand = -2;
    static constexpr std::int32_t kDefaultCommand = -1;
    static constexpr std::size_t kInitialTableSize = 1024;
    static constexpr std::uint32_t kDefaultRunBudgetMs = 200;
    // Keeps one run from starving input and drawing.
    static constexpr std::uint32_t kMaxRunBudgetMs = 1000;
    // The longest saved command state that a load accepts.
    static constexpr std::uint32_t kMaxSavedStateBytes = 65536;

    Decoder(std::shared_ptr<QelReader> reader, std::shared_ptr<VariableManager> variables);
    ~Decoder() override;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Enters the executor under every id its enumeration yields (-1: the default executor),
    // growing the table when an id does not fit; a later registration replaces an earlier one.
    void registerExecutor(CodeCmdExecutor& executor);
    CodeCmdExecutor* findExecutor(std::int32_t id) const;
    CodeCmdExecutor* defaultExecutor() const { return defaultExecutor_; }
    std::size_t tableSize() const { return table_.size(); }

    // Appends unless already registered.
    void addListener(DecoderListener* listener);
    void removeListener(DecoderListener* listener);

    // From the ended state only: position 0, running, first run scheduled at once. False when
    // the decoder is not ended.
    bool start();
    // Ends the command in progress. Without keep running the scenario ends first (state 0,
    // listeners told with code 0). Otherwise the decoder runs again (its next run at once), or
    // stays paused.
    void endCommand(bool keepRunning);
    // Ends the scenario: state 0 and every listener told with the code.
    void endScenario(std::int32_t code);
    // Asks the command in progress to finish now; over message text it also runs through the
    // following text and commands that end at once.
    void skipCommand();
    bool isInDefaultCommand() const;

    void setKeepRunning(bool keepRunning) { keepRunning_ = keepRunning; }
    bool keepRunning() const { return keepRunning_; }
    // Milliseconds per run while keep running is on, at most kMaxRunBudgetMs.
    void setRunBudget(std::int64_t ms);
    std::uint32_t runBudget() const { return runBudget_; }

    std::int32_t state() const { return state_; }
    std::int32_t pauseCount() const { return pauseCount_; }
    std::int32_t currentCommandId() const { return currentId_; }
    CodeCmdExecutor* currentExecutor() const { return currentExecutor_; }
    std::int32_t commandStart() const { return commandStart_; }
    // Items taken since the decoder was made (commands, message text and skipped commands
    // alike): two commands follow each other directly when their numbers differ by one.
    std::uint64_t itemsTaken() const { return itemsTaken_; }
    // Waits for the reader begun since the decoder was made: the commands that stop for the
    // reader (a click, a choice, typed text, an event loop on the mouse or keys) count here.
    std::uint64_t readerWaits() const { return readerWaits_; }
    void noteReaderWait() { ++readerWaits_; }
    // Writes to a text area's page begun since the decoder was made: message text, formatted
    // text, ruby and inline images count here, each once.
    std::uint64_t textWrites() const { return textWrites_; }
    void noteTextWrite() { ++textWrites_; }
    CodeReader& codeReader() { return codeReader_; }
    QelReader& scenario() const { return *reader_; }

    // TimerTask
    void run() override;
    // PauseListener
    void onPause(const PauseEvent& event) override;
    void onResume(const PauseEvent& event) override;
    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override;

private:
    // Takes one item; only in the running state.
    void step();
    void dispatch(std::int32_t id, CodeCmdExecutor& executor, std::int32_t start);
    void recoverFromFailedCommand(CodeCmdExecutor& executor, std::int32_t start,
                                  const char* reason);
    void dropCommand();
    void clearSavedCommand();
    void notifyEnd(std::int32_t code);

    std::shared_ptr<QelReader> reader_;
    std::shared_ptr<VariableManager> variables_;
    CodeReader codeReader_;
    std::vector<DecoderListener*> listeners_;
    std::int32_t state_ = kEnded;
    std::int32_t pauseCount_ = 0;
    std::vector<CodeCmdExecutor*> table_;
    CodeCmdExecutor* defaultExecutor_ = nullptr;
    std::int32_t currentId_ = kNoCommand;
    CodeCmdExecutor* currentExecutor_ = nullptr;
    std::int32_t commandStart_ = -1;
    std::int32_t savedId_ = kNoCommand;
    std::int32_t savedStart_ = -1;
    std::vector<std::uint8_t> savedState_;
    bool keepRunning_ = false;
    std::uint32_t runBudget_ = kDefaultRunBudgetMs;
    // No count is game state: loads, resets and rewinds leave them running on.
    std::uint64_t itemsTaken_ = 0;
    std::uint64_t readerWaits_ = 0;
    std::uint64_t textWrites_ = 0;
};

} // namespace nov

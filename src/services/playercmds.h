#pragma once

#include "enginecore/usercmd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelp::core {
class Window;
}

namespace nov {

class AudioManager;
class Decoder;
class MessageHistoryBuffer;
class QelReader;
class QuestionBox;

// Told once when a question box closes, through a queued message (never from inside the
// box's own code), so the listener may delete the box.
class QuestionBoxListener {
public:
    virtual ~QuestionBoxListener() = default;
    virtual void onQuestionBoxClosed(QuestionBox& box) = 0;
};

// An in-game question or report. Deleting an open box closes it without telling anybody.
class QuestionBox {
public:
    static constexpr std::int32_t kFlagsOk = 1;
    static constexpr std::int32_t kFlagsYesNo = 2;
    static constexpr std::int32_t kResultNone = 0;
    static constexpr std::int32_t kResultOk = 1;
    static constexpr std::int32_t kResultYes = 2;
    static constexpr std::int32_t kResultNo = 3;

    virtual ~QuestionBox() = default;
    virtual void show() = 0;
    virtual std::int32_t result() const = 0;
};

// Makes question boxes (the in-game message boxes provide them); null when it cannot.
class QuestionBoxFactory {
public:
    virtual ~QuestionBoxFactory() = default;
    // text is shown as given (already translated); flags 1 OK, 2 Yes and No.
    virtual std::unique_ptr<QuestionBox> create(const std::string& text, std::int32_t flags,
                                                QuestionBoxListener& listener) = 0;
};

// "SkipFeed": finishes the command in progress and, in message text, runs on through the text
// that follows.
class UserCmdSkipFeed : public UserCmd {
public:
    explicit UserCmdSkipFeed(Decoder* decoder) : UserCmd("SkipFeed"), decoder_(decoder) {}
    void run() override;

private:
    Decoder* decoder_;
};

// "SkipCommand": finishes the command in progress (once).
class UserCmdSkipCommand : public UserCmd {
public:
    explicit UserCmdSkipCommand(Decoder* decoder) : UserCmd("SkipCommand"), decoder_(decoder) {}
    void run() override;

private:
    Decoder* decoder_;
};

// "ToggleScreenMode": window and full screen, through the window's full-screen switch.
class UserCmdToggleScreenMode : public UserCmd {
public:
    explicit UserCmdToggleScreenMode(std::shared_ptr<kelp::core::Window> window)
        : UserCmd("ToggleScreenMode"), window_(std::move(window)) {}
    void run() override;

private:
    std::shared_ptr<kelp::core::Window> window_;
};

// "Exit": asks "Do you really want to exit the program?" and, on Yes, destroys the main window
// (which ends the program). Finishes with true after Yes, false otherwise or without a box.
class UserCmdExit : public UserCmd, public QuestionBoxListener {
public:
    UserCmdExit(std::shared_ptr<kelp::core::Window> window,
                std::shared_ptr<QuestionBoxFactory> boxes)
        : UserCmd("Exit"), window_(std::move(window)), boxes_(std::move(boxes)) {}
    void run() override;
    void onQuestionBoxClosed(QuestionBox& box) override;
    QuestionBox* box() const { return box_.get(); }
    void setQuestionBoxFactory(std::shared_ptr<QuestionBoxFactory> boxes) {
        boxes_ = std::move(boxes);
    }

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<QuestionBoxFactory> boxes_;
    std::unique_ptr<QuestionBox> box_;
};

// What reloading the scenario needs of the save data.
class ReloadSaveData {
public:
    virtual ~ReloadSaveData() = default;
    // Writes the system context file.
    virtual bool saveSystemContext() = 0;
    // Keeps the current game snapshot for restoreKeptSnapshot; false when there is none.
    virtual bool keepCurrentSnapshot() = 0;
    // Resets the game state; clearHistory also empties the rewind history.
    virtual bool resetGame(bool clearHistory) = 0;
    virtual bool loadSystemContext() = 0;
    virtual bool restoreKeptSnapshot() = 0;
    // Restores the newest usable snapshot of the rewind history.
    virtual bool rewind() = 0;
};

// "ReloadQel": after "Do you really want to reload the scenario file?" is answered Yes,
// re-reads the scenario file and comes back at the last snapshot: the system context is
// written, the snapshot kept, the game reset (history kept), the file re-read, the system
// context read again and the snapshot restored (else the newest rewind snapshot, else a reset
// with the history cleared). A failure is reported with "Failed to reload the scenario file.
// Please finish this application program." and the command finishes when that box closes.
class UserCmdReloadQel : public UserCmd, public QuestionBoxListener {
public:
    UserCmdReloadQel(std::shared_ptr<QelReader> reader, std::shared_ptr<ReloadSaveData> saveData,
                     std::shared_ptr<QuestionBoxFactory> boxes)
        : UserCmd("ReloadQel"), reader_(std::move(reader)), saveData_(std::move(saveData)),
          boxes_(std::move(boxes)) {}
    void run() override;
    void onQuestionBoxClosed(QuestionBox& box) override;
    // The six steps; false at the first that fails.
    bool reloadScenario();
    QuestionBox* box() const { return box_.get(); }
    void setSaveData(std::shared_ptr<ReloadSaveData> saveData) { saveData_ = std::move(saveData); }
    void setQuestionBoxFactory(std::shared_ptr<QuestionBoxFactory> boxes) {
        boxes_ = std::move(boxes);
    }

private:
    bool ask(const char* message, std::int32_t flags);

    std::shared_ptr<QelReader> reader_;
    std::shared_ptr<ReloadSaveData> saveData_;
    std::shared_ptr<QuestionBoxFactory> boxes_;
    std::unique_ptr<QuestionBox> box_;
};

// "ReplayLastVoice": plays the voices of the last message again (at most 10), as sounds with
// consecutive ids from the first sound id, all started together.
class UserCmdReplayLastVoice : public UserCmd {
public:
    static constexpr std::size_t kMaxCollected = 20;
    static constexpr std::size_t kMaxPlayed = 10;

    UserCmdReplayLastVoice(const MessageHistoryBuffer* history, AudioManager* audio)
        : UserCmd("ReplayLastVoice"), history_(history), audio_(audio) {}
    void setAudio(std::int32_t classId, std::int32_t firstSoundId, std::int32_t volume) {
        classId_ = classId;
        firstSoundId_ = firstSoundId;
        volume_ = volume;
    }
    void run() override;
    // The {resource, class} pairs of the last message's voices, newest first.
    std::vector<std::pair<std::int32_t, std::int32_t>> collectLastVoices() const;
    void playVoices(const std::vector<std::pair<std::int32_t, std::int32_t>>& voices);

private:
    const MessageHistoryBuffer* history_;
    AudioManager* audio_;
    std::int32_t classId_ = 0;
    std::int32_t firstSoundId_ = 1;
    std::int32_t volume_ = 10000;
};

} // namespace nov

/*
 * Runs the player commands that act at once or through a question box. SkipFeed, SkipCommand and
 * ToggleScreenMode act in run and finish true. Exit and ReloadQel create a box with themselves as
 * the listener and keep it in box_. They finish only from onQuestionBoxClosed, which ignores any
 * box other than the one held. ReplayLastVoice walks the message history back from its newest
 * record, collects the voices of the last message, and then creates and starts those sounds.
 */
#include "services/playercmds.h"

#include "enginecore/decoder.h"
#include "media/audio/audiomanager.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/window.h"
#include "scenario/qelreader.h"
#include "services/fastforwardcmds.h"
#include "text/history/messagehistorybuffer.h"

#include <algorithm>

namespace nov {

void UserCmdSkipFeed::run() {
    // The command finishes true even with no decoder.
    if (decoder_ != nullptr) {
        decoder_->skipCommand();
    }
    finish(true);
}

void UserCmdSkipCommand::run() {
    skipDecoderCommand(decoder_);
    finish(true);
}

void UserCmdToggleScreenMode::run() {
    if (window_) {
        window_->setFullscreen(!window_->isFullscreen());
    }
    finish(true);
}

void UserCmdExit::run() {
    // A box still held from an earlier run is deleted first, which closes it without telling this
    // listener.
    box_.reset();
    if (boxes_) {
        box_ = boxes_->create(
            kelp::MessageCatalog::translate("Do you really want to exit the program?"),
            QuestionBox::kFlagsYesNo, *this);
    }
    if (!box_) {
        finish(false);
        return;
    }
    box_->show();
}

void UserCmdExit::onQuestionBoxClosed(QuestionBox& box) {
    if (&box != box_.get()) {
        return;
    }
    const bool yes = box.result() == QuestionBox::kResultYes;
    if (yes && window_) {
        window_->destroy();
    }
    // The box moves out of box_ so that box() is already null inside finish; the box itself is
    // deleted on return.
    std::unique_ptr<QuestionBox> closed = std::move(box_);
    finish(yes);
}

bool UserCmdReloadQel::ask(const char* message, std::int32_t flags) {
    box_.reset();
    if (boxes_) {
        box_ = boxes_->create(kelp::MessageCatalog::translate(message), flags, *this);
    }
    if (!box_) {
        return false;
    }
    box_->show();
    return true;
}

void UserCmdReloadQel::run() {
    // When ask succeeds the command stays running and finishes from onQuestionBoxClosed.
    if (!ask("Do you really want to reload the scenario file?", QuestionBox::kFlagsYesNo)) {
        finish(false);
    }
}

void UserCmdReloadQel::onQuestionBoxClosed(QuestionBox& box) {
    if (&box != box_.get()) {
        return;
    }
    // The answered box moves to closed because ask resets box_ and may put the failure report
    // there. When that report box closes, its result is kResultOk rather than Yes, so this path
    // finishes false.
    std::unique_ptr<QuestionBox> closed = std::move(box_);
    if (closed->result() != QuestionBox::kResultYes) {
        finish(false);
        return;
    }
    if (reloadScenario()) {
        finish(true);
        return;
    }
    if (!ask("Failed to reload the scenario file. Please finish this application program.",
             QuestionBox::kFlagsOk)) {
        finish(false);
    }
}

bool UserCmdReloadQel::reloadScenario() {
    if (!saveData_ || !reader_) {
        return false;
    }
    // Short-circuit order matters here: the snapshot is kept before the reset, and the system
    // context is read back only after the file has been re-read.
    if (!saveData_->saveSystemContext() || !saveData_->keepCurrentSnapshot() ||
        !saveData_->resetGame(false) || !reader_->reload() || !saveData_->loadSystemContext()) {
        return false;
    }
    // These are three fallbacks tried in order. It returns false only when all three fail.
    return saveData_->restoreKeptSnapshot() || saveData_->rewind() || saveData_->resetGame(true);
}

std::vector<std::pair<std::int32_t, std::int32_t>>
UserCmdReplayLastVoice::collectLastVoices() const {
    std::vector<std::pair<std::int32_t, std::int32_t>> voices;
    if (history_ == nullptr || history_->isEmpty()) {
        return voices;
    }
    const MessageHistoryBuffer& h = *history_;
    // Every record takes at least its header: a walk longer than that is a broken chain.
    const std::uint32_t maxSteps = h.capacity() / MessageHistoryBuffer::kHeaderSize + 1;
    // Walking backwards meets a message's end before its begin, so inSpan is true while the walk
    // is inside a message.
    bool inSpan = false;
    std::uint32_t position = h.last();
    for (std::uint32_t step = 0; step < maxSteps; ++step) {
        const std::uint16_t kind = h.kindOf(position);
        if (kind == MessageHistoryBuffer::kVoice) {
            MessageHistoryPayload payload(h, position);
            const auto pair = payload.readIntPair();
            // A voice record whose resource is -1 is skipped.
            if (pair.first != -1) {
                voices.push_back(pair);
                if (voices.size() >= kMaxCollected) {
                    break;
                }
            }
        } else if (kind == MessageHistoryBuffer::kMessageEnd) {
            inSpan = true;
        } else if (kind == MessageHistoryBuffer::kMessageBegin) {
            inSpan = false;
            // If no voices were found yet, the walk goes on into older messages.
            if (!voices.empty()) {
                break;
            }
        } else if (kind == MessageHistoryBuffer::kPageBreak) {
            // A page break outside a message stops the walk only once voices are found.
            if (!voices.empty() && !inSpan) {
                break;
            }
        }
        // first() is the oldest record; testing it before previousOf keeps the walk from going
        // past it.
        if (position == h.first()) {
            break;
        }
        position = h.previousOf(position);
    }
    return voices;
}

void UserCmdReplayLastVoice::playVoices(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& voices) {
    if (audio_ == nullptr) {
        return;
    }
    // Up to 20 voices are collected but at most 10 are played, newest first. For example, a first
    // sound id of 1 and three voices use ids 1, 2 and 3.
    const std::size_t n = std::min(voices.size(), kMaxPlayed);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [resource, soundClass] = voices[i];
        audio_->createSound(firstSoundId_ + static_cast<std::int32_t>(i),
                            soundClass == -1 ? classId_ : soundClass, resource, volume_, 0, 0);
    }
    // Every sound is created before any starts, which lets them begin together. An id that
    // findSound does not return is skipped.
    for (std::size_t i = 0; i < n; ++i) {
        if (auto sound = audio_->findSound(firstSoundId_ + static_cast<std::int32_t>(i))) {
            sound->play(true, true);
        }
    }
}

void UserCmdReplayLastVoice::run() {
    playVoices(collectLastVoices());
    finish(true);
}

} // namespace nov

#pragma once

#include "enginecore/decoder.h"
#include "platform/io/ioexception.h"
#include "scenario/codereader.h"

#include <cstdint>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

// An object that serves a set of engine command ids. The decoder keeps a table from id to
// executor and hands each command to its executor together with the code reader, which stands
// at the command's argument list, and itself. A command that stays in progress owns the
// decoder until it calls Decoder::endCommand; a command that finishes inside execute ends
// itself before returning.
class CodeCmdExecutor {
public:
    virtual ~CodeCmdExecutor() = default;

    // The index-th command id served, from 0; 0 after the last; -1 claims the default (message
    // text) slot.
    virtual std::int32_t commandId(std::int32_t index) = 0;
    // Starts command id.
    virtual void execute(std::int32_t id, CodeReader& reader, Decoder& decoder) = 0;
    // The decoder was paused while this executor's command is in progress.
    virtual void pauseCommand() = 0;
    // The decoder was resumed.
    virtual void resumeCommand() = 0;
    // The player asks the command in progress to finish at once.
    virtual void skipCommand() = 0;
    // Drops the command in progress without finishing it (it still ends the command).
    virtual void abortCommand() = 0;
    // Writes the state of the command in progress; kelp::io::IOException when it cannot.
    virtual void saveCommandState(kelp::io::OutputStream& out) = 0;
    // Rebuilds a command in progress from its saved state after a load; paused tells whether
    // the decoder is paused. kelp::io::IOException when it cannot.
    virtual void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                                Decoder& decoder, bool paused) = 0;
};

// One row of a table-driven executor's command table: the id (0 ends the table), whether the
// argument list is skipped before the handler runs, and the handler.
template <class T>
struct CodeCmdEntry {
    std::int32_t id;
    bool skipArguments;
    void (T::*handler)();
};

// An executor served from the static table T::kCommandTable (rows of CodeCmdEntry<T>, ended
// by a row with id 0). While a handler runs, the executor holds the code reader and the
// decoder it was called with. Pause, resume and skip do nothing; abort ends a command that a
// handler still holds (a reset or load started from inside the handler), so that the handler's
// own end afterwards cannot end the command of the restored state; saving and restarting a
// command raise kelp::io::IOException. Executors whose commands stay in progress override what
// they need.
template <class T>
class CodeCmdExecutorImpl : public CodeCmdExecutor {
public:
    std::int32_t commandId(std::int32_t index) override {
        const CodeCmdEntry<T>* row = T::kCommandTable;
        for (std::int32_t i = 0; row->id != 0; ++i, ++row) {
            if (i == index) {
                return row->id;
            }
        }
        return 0;
    }

    void execute(std::int32_t id, CodeReader& reader, Decoder& decoder) override;

    void pauseCommand() override {}
    void resumeCommand() override {}
    void skipCommand() override {}
    void abortCommand() override {
        if (decoder_ != nullptr) {
            finishBlockingCommand();
        }
    }
    void saveCommandState(kelp::io::OutputStream& /*out*/) override {
        throw kelp::io::IOException();
    }
    void restartCommand(kelp::io::InputStream& /*in*/, std::int32_t /*id*/, CodeReader& /*reader*/,
                        Decoder& /*decoder*/, bool /*paused*/) override {
        throw kelp::io::IOException();
    }

protected:
    // The code reader and decoder of the command being handled (null when none).
    CodeReader& reader() const { return *reader_; }
    Decoder& decoder() const { return *decoder_; }
    CodeReader* currentReader() const { return reader_; }
    Decoder* currentDecoder() const { return decoder_; }
    void hold(CodeReader* reader, Decoder* decoder) {
        reader_ = reader;
        decoder_ = decoder;
    }
    void forget() { hold(nullptr, nullptr); }

    // Ends the command in progress (keep running) and forgets the reader and the decoder.
    void finishBlockingCommand() { endHeldCommand(true); }
    // Ends the command in progress with the given keep-running flag and forgets.
    void endHeldCommand(bool keepRunning);

    // Runs after a handler that returned normally; no-block executors end the command here.
    virtual void afterHandler() {}

private:
    CodeReader* reader_ = nullptr;
    Decoder* decoder_ = nullptr;
};

// An executor whose commands never stay in progress: after the handler returns, a command that
// the handler has not ended itself is ended with keep running.
template <class T>
class NoBlockCodeCmdExecutorImpl : public CodeCmdExecutorImpl<T> {
protected:
    void afterHandler() override {
        if (this->currentDecoder() != nullptr) {
            this->finishBlockingCommand();
        }
    }
};

template <class T>
void CodeCmdExecutorImpl<T>::execute(std::int32_t id, CodeReader& reader, Decoder& decoder) {
    for (const CodeCmdEntry<T>* row = T::kCommandTable; row->id != 0; ++row) {
        if (row->id != id) {
            continue;
        }
        if (row->skipArguments) {
            reader.skipArguments();
        }
        hold(&reader, &decoder);
        try {
            (static_cast<T*>(this)->*row->handler)();
        } catch (...) {
            // The decoder ends the command after reporting the failure.
            forget();
            throw;
        }
        afterHandler();
        return;
    }
    reader.skipArguments();
    decoder.endCommand(true);
}

template <class T>
void CodeCmdExecutorImpl<T>::endHeldCommand(bool keepRunning) {
    Decoder* decoder = decoder_;
    forget();
    if (decoder != nullptr) {
        decoder->endCommand(keepRunning);
    }
}

} // namespace nov

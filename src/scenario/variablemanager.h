#pragma once

#include "scenario/contextholder.h"
#include "scenario/qelreader.h"
#include "scenario/vm/cyclecollector.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace drovm {
class TypeManager;
}

namespace nov {

// The scenario's variables: the system-variable root (kept across games), the game-variable
// root, the stack of auto-variable frames, and the ring of tracked element references through
// which components save the references they hold. Saved as the records "VarS" and "VarG".
// Loading or reloading a scenario replaces the type table and resets every variable.
class VariableManager : public QelReaderEventListener {
public:
    struct Frame {
        std::uint64_t serial = 0;
        drovm::ObjectPtr object;
    };

    // A reference read by the last game load and not yet claimed.
    struct LoadedReference {
        drovm::ObjectPtr object;
        std::int32_t offset = 0;
        const drovm::Type* type = nullptr;
    };

    class GameContextProxy : public ContextHolder {
    public:
        explicit GameContextProxy(VariableManager& owner) : owner_(owner) {}
        bool reset() override {
            owner_.beginGameReset();
            return true;
        }
        bool canReset() override { return owner_.gameResetFits(); }
        bool afterReset() override { return owner_.completeGameReset(); }
        void save(kelp::io::OutputStream& out) override { owner_.saveGameVariables(out); }
        bool load(kelp::io::InputStream& in) override { return owner_.loadGameVariables(in); }
        bool afterLoad() override {
            owner_.releaseGivenUpState();
            return true;
        }

    private:
        VariableManager& owner_;
    };

    class SystemContextProxy : public ContextHolder {
    public:
        explicit SystemContextProxy(VariableManager& owner) : owner_(owner) {}
        bool reset() override { return owner_.resetSystemVariables(); }
        void save(kelp::io::OutputStream& out) override { owner_.saveSystemVariables(out); }
        bool load(kelp::io::InputStream& in) override { return owner_.loadSystemVariables(in); }

    private:
        VariableManager& owner_;
    };

    // Takes the reader's types, resets every variable ("Invalid type index." as
    // drovm::VMException when the scenario names a root type it does not have) and listens
    // to the reader.
    explicit VariableManager(std::shared_ptr<QelReader> reader);
    ~VariableManager() override;
    VariableManager(const VariableManager&) = delete;
    VariableManager& operator=(const VariableManager&) = delete;

    void onQelLoaded(QelReader& reader) override;
    // Takes the reader's type table, then resets the system and the game variables.
    void attachScenario();

    bool resetSystemVariables();
    // A whole game reset on its own: beginGameReset, then completeGameReset. False when the new
    // root cannot be made (the game then keeps the old root, as completeGameReset says).
    bool resetGameVariables();
    // The first half of a game reset, for the save-data holders that reset one after the other:
    // the frames, the tracked-reference ring and the loaded references go, and the old state is
    // given up: the root and each frame for good (references cleared) when only the manager held
    // it, else (a system variable that keeps the game record, a system variable record pushed as
    // a frame) only let go, its members as they are. The new blank root is made at once when the memory
    // budget has room for it, else by completeGameReset (the root is null until then).
    // "Invalid type index." (drovm::VMException), with nothing changed, when the scenario has
    // no game root type.
    void beginGameReset();
    // The second half, once the other holders have been reset and have let go of what they held
    // of the old state: that goes now, cycles included (a pass over the possible cycle roots),
    // and a root that was waiting for its bytes is made. When even then it does not fit the budget, the reset fails (false) and the
    // old root, which something outside still holds, stays the game root.
    bool completeGameReset();
    // Frees what the last resets and loads gave up and what only the frames popped since held,
    // once nothing outside holds it (a pass over the possible cycle roots); what is still held
    // stays with its holders.
    void releaseGivenUpState();
    // Whether a game reset would find room for its new root: the budget has it now, or the
    // objects that only the game state reaches (the tracked references, which their holders let
    // go when they are reset, counted with it) give it back. Changes nothing but a pass over the
    // possible cycle roots.
    bool gameResetFits();

    // The records. A load returns false when the tag is not its own; a malformed record
    // raises kelp::io::IOException (a format error for short data). A failed load changes
    // nothing.
    void saveSystemVariables(kelp::io::OutputStream& out);
    bool loadSystemVariables(kelp::io::InputStream& in);
    void saveGameVariables(kelp::io::OutputStream& out);
    bool loadGameVariables(kelp::io::InputStream& in);

    ContextHolder& gameContextHolder() { return gameProxy_; }
    ContextHolder& systemContextHolder() { return systemProxy_; }

    // Pushes a new zero-filled object of the scenario type index ("Invalid type index.").
    void pushAutoFrame(std::uint32_t typeIndex);
    // Pushes object as the new top frame with the next frame serial. drovm::VMException for a
    // null object or one that is already the game root or a frame (the saved record could not
    // be loaded again otherwise).
    void pushAutoFrameObject(drovm::Object* object);
    // Removes the top frame; false when the stack is empty. The frame's count is released as
    // any other: what only the frame held goes at once, and cycles it leaves behind go with a
    // pass over the possible cycle roots, which does not enter the roots and the frames.
    bool popAutoFrame();
    const std::vector<Frame>& frames() const { return frames_; }
    std::uint64_t frameSerialCounter() const { return serialCounter_; }

    // A new reference to that element at the end of the tracked-reference ring.
    drovm::ElementRef trackReference(drovm::Object* object, std::int32_t offset,
                                     const drovm::Type* type);
    // For components that keep references in their own records: one byte (1 for an empty or
    // untracked reference, 0 otherwise) and the reference's u32 position in the ring.
    void writeTrackedReference(const drovm::ElementRef& reference, kelp::io::OutputStream& out);
    // Claims the loaded reference at the position read; kelp::io::IOFormatException for a
    // position beyond the loaded references.
    drovm::ElementRef readTrackedReference(kelp::io::InputStream& in);
    const drovm::ElementRef& trackedRing() const { return anchor_; }

    // For the code reader and the virtual machine.
    const std::shared_ptr<drovm::TypeManager>& typeManager() const { return types_; }
    drovm::Object* gameRoot() const { return gameRoot_.get(); }
    drovm::Object* systemRoot() const { return systemRoot_.get(); }
    drovm::Object* topFrame() const {
        return frames_.empty() ? nullptr : frames_.back().object.get();
    }
    QelReader& reader() const { return *reader_; }
    const drovm::StringContext& stringContext();

    // The text of a string object in the system code page (1200: an int16 array, 12000: an
    // int32 array, otherwise an int8 array, decoded from that code page).
    static std::string objectToAcpString(const drovm::Object* object, int codePage);

private:
    // The scenario type of a root ("Invalid type index." as drovm::VMException).
    const drovm::TypePtr& rootType(std::int32_t typeIndex) const;
    // Takes the game root and the frames' objects out (the stack is left empty).
    std::vector<drovm::ObjectPtr> takeGameState();
    // The system root becomes root; the old one is given up with what only it reached.
    void replaceSystemRoot(drovm::ObjectPtr root);
    // Whether the game state is a zero-filled root with bytes to give back, that nothing else
    // holds, and no frames.
    bool isBlankGameState() const;
    // A new zero-filled game root of type, when type is not null.
    void restoreBlankRoot(const drovm::TypePtr& type);
    // The old game state (the root first, then the frames) goes: what only it held is freed;
    // what something outside holds stays, members and all, with its holders until a pass finds
    // it let go. Returns the old root when something outside holds it.
    drovm::ObjectPtr giveUp(std::span<drovm::ObjectPtr> state);
    // Pushes a frame whose count is handed over.
    void pushFrame(drovm::ObjectPtr frame);
    // The objects the manager holds: the roots and the frames' objects.
    void heldObjects(std::vector<drovm::Object*>& list) const;
    // Options of a whole-graph release that does not enter what the manager holds.
    drovm::GraphReleaseOptions heldByManager();

    std::shared_ptr<QelReader> reader_;
    std::shared_ptr<drovm::TypeManager> types_;
    drovm::TypePtr int8Type_;
    drovm::TypePtr int16Type_;
    drovm::TypePtr int32Type_;
    drovm::StringContext stringContext_;
    drovm::ObjectPtr gameRoot_;
    drovm::ObjectPtr systemRoot_;
    std::vector<Frame> frames_;
    std::uint64_t serialCounter_ = 1;
    drovm::ElementRef anchor_;
    std::vector<LoadedReference> loaded_;
    // The old root of a reset whose new root did not fit the budget yet, while something
    // outside holds it; and the type of the root to make.
    drovm::ObjectPtr retiredRoot_;
    drovm::TypePtr pendingRootType_;
    // Names the roots and frames to the passes over the possible cycle roots.
    drovm::CycleBarriers heldForCertain_;
    std::vector<drovm::Object*> barriers_;
    GameContextProxy gameProxy_;
    SystemContextProxy systemProxy_;
};

} // namespace nov

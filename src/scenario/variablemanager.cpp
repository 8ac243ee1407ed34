#include "scenario/variablemanager.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vm/objectwriter.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nov {

namespace {

constexpr char kGameTag[4] = {'V', 'a', 'r', 'G'};
constexpr char kSystemTag[4] = {'V', 'a', 'r', 'S'};

bool readTag(kelp::io::InputStream& in, const char (&tag)[4]) {
    std::string read = kelp::io::readFixedString(in, 4);
    return std::memcmp(read.data(), tag, 4) == 0;
}

} // namespace

VariableManager::VariableManager(std::shared_ptr<QelReader> reader)
    : reader_(std::move(reader)), int8Type_(std::make_shared<drovm::PrimitiveType>(drovm::kInt8)),
      int16Type_(std::make_shared<drovm::PrimitiveType>(drovm::kInt16)),
      int32Type_(std::make_shared<drovm::PrimitiveType>(drovm::kInt32)),
      heldForCertain_([this](std::vector<drovm::Object*>& list) { heldObjects(list); }),
      gameProxy_(*this), systemProxy_(*this) {
    attachScenario();
    reader_->addListener(this);
}

VariableManager::~VariableManager() {
    reader_->removeListener(this);
    loaded_.clear();
    anchor_.unlink();
    std::vector<drovm::ObjectPtr> roots = takeGameState();
    roots.push_back(std::move(systemRoot_));
    roots.push_back(std::move(retiredRoot_));
    drovm::discardGraph(roots);
    drovm::collectCycles();
}

void VariableManager::onQelLoaded(QelReader& /*reader*/) {
    try {
        attachScenario();
    } catch (const drovm::VMException& e) {
        // A scenario whose variable roots name types it does not have: the variables stay
        // as they were and the user is told.
        kelp::core::log(2, "%s", kelp::MessageCatalog::translate(e.what()));
    }
}

void VariableManager::attachScenario() {
    types_ = reader_->typeManager();
    if (!types_) {
        types_ = std::make_shared<drovm::TypeManager>();
    }
    resetSystemVariables();
    resetGameVariables();
}

const drovm::TypePtr& VariableManager::rootType(std::int32_t typeIndex) const {
    return types_->typeAt(static_cast<std::uint32_t>(typeIndex));
}

std::vector<drovm::ObjectPtr> VariableManager::takeGameState() {
    std::vector<drovm::ObjectPtr> roots;
    roots.reserve(frames_.size() + 1);
    roots.push_back(std::move(gameRoot_));
    for (Frame& frame : frames_) {
        roots.push_back(std::move(frame.object));
    }
    frames_.clear();
    return roots;
}

void VariableManager::replaceSystemRoot(drovm::ObjectPtr root) {
    drovm::ObjectPtr old[1] = {std::exchange(systemRoot_, std::move(root))};
    drovm::discardGraph(old);
}

// A reset gives the old variables back before it makes the new root, so that a game near the
// memory budget can always start again.
bool VariableManager::resetSystemVariables() {
    const drovm::TypePtr& type = rootType(reader_->systemVariableType());
    replaceSystemRoot(nullptr);
    systemRoot_ = drovm::newObject(type);
    return true;
}

bool VariableManager::resetGameVariables() {
    beginGameReset();
    return completeGameReset();
}

void VariableManager::beginGameReset() {
    const drovm::TypePtr& type = rootType(reader_->gameVariableType());
    serialCounter_ = 1;
    anchor_.unlink();
    loaded_.clear();
    std::vector<drovm::ObjectPtr> old = takeGameState();
    retiredRoot_ = giveUp(old);
    try {
        gameRoot_ = drovm::newObject(type);
    } catch (const drovm::VMException&) {
        // The budget has no room beside what the other holders still hold of the old state.
        pendingRootType_ = type;
        return;
    }
    retiredRoot_.reset();
}

bool VariableManager::completeGameReset() {
    releaseGivenUpState();
    if (gameRoot_ || !pendingRootType_) {
        return true;
    }
    if (retiredRoot_) {
        // Now that the other holders have let go, the old root stays only when something
        // outside still holds it.
        drovm::GraphReleaseOptions options = heldByManager();
        options.keepHeldHolders = true;
        drovm::ObjectPtr retired[1] = {std::move(retiredRoot_)};
        drovm::releaseGraph(retired, options);
        retiredRoot_ = std::move(retired[0]);
    }
    try {
        gameRoot_ = drovm::newObject(pendingRootType_);
    } catch (const drovm::VMException&) {
        // No room even now: the reset fails, and the game keeps the root it had (null only when
        // nothing held the old root, which a root of another type replaces).
        gameRoot_ = std::move(retiredRoot_);
        pendingRootType_.reset();
        kelp::core::log(3, "%s", "The game variables could not be reset: no room for them.");
        return false;
    }
    pendingRootType_.reset();
    retiredRoot_.reset();
    return true;
}

drovm::ObjectPtr VariableManager::giveUp(std::span<drovm::ObjectPtr> state) {
    // The root and the frames are given up only as far as the game held them: what nothing
    // else holds goes, cycles included; what something else holds too (a system variable that
    // keeps the game record or a reference into it, an object of the system variables pushed as
    // a frame, a component's reference not let go yet) stays whole, with its members and what
    // they reach, until a pass finds it let go.
    drovm::GraphReleaseOptions options = heldByManager();
    options.keepHeldHolders = true;
    drovm::releaseGraph(state, options);
    drovm::ObjectPtr root = state.empty() ? drovm::ObjectPtr() : std::move(state[0]);
    for (drovm::ObjectPtr& object : state) {
        object.reset();
    }
    return root;
}

void VariableManager::releaseGivenUpState() {
    drovm::collectCycles();
}

bool VariableManager::gameResetFits() {
    drovm::TypePtr type;
    try {
        type = rootType(reader_->gameVariableType());
    } catch (const drovm::VMException&) {
        // The reset itself says so.
        return true;
    }
    if (!type) {
        return true;
    }
    drovm::collectCycles();
    const std::int64_t room = drovm::kMaxLiveObjectBytes - drovm::liveObjectBytes();
    if (type->size() <= room) {
        return true;
    }
    // What the reset gives up, and the references that go with it.
    std::vector<drovm::Object*> state = {gameRoot_.get()};
    for (const Frame& frame : frames_) {
        state.push_back(frame.object.get());
    }
    std::vector<drovm::Object*> going;
    for (const drovm::ElementRef* member = anchor_.next(); member != &anchor_;
         member = member->next()) {
        going.push_back(member->object());
    }
    for (const LoadedReference& entry : loaded_) {
        going.push_back(entry.object.get());
    }
    drovm::Object* barriers[] = {systemRoot_.get()};
    return type->size() <= room + drovm::bytesFreedByRelease(state, going, barriers);
}

drovm::GraphReleaseOptions VariableManager::heldByManager() {
    barriers_.clear();
    heldObjects(barriers_);
    drovm::GraphReleaseOptions options;
    options.barriers = barriers_;
    return options;
}

void VariableManager::heldObjects(std::vector<drovm::Object*>& list) const {
    list.push_back(gameRoot_.get());
    list.push_back(systemRoot_.get());
    for (const Frame& frame : frames_) {
        list.push_back(frame.object.get());
    }
}

const drovm::StringContext& VariableManager::stringContext() {
    stringContext_.codePage = reader_->stringCodePage();
    stringContext_.int8Type = int8Type_;
    stringContext_.int16Type = int16Type_;
    stringContext_.int32Type = int32Type_;
    return stringContext_;
}

// ---- frames

void VariableManager::pushAutoFrame(std::uint32_t typeIndex) {
    // Handed over with its count, so that a new frame is never a possible cycle root.
    pushFrame(drovm::newObject(types_->typeAt(typeIndex)));
}

void VariableManager::pushAutoFrameObject(drovm::Object* object) {
    pushFrame(drovm::ObjectPtr(object));
}

void VariableManager::pushFrame(drovm::ObjectPtr frame) {
    drovm::Object* object = frame.get();
    // Frame i is stored as graph object i + 1: each frame needs an object of its own.
    if (object == nullptr || object == gameRoot_.get() ||
        std::any_of(frames_.begin(), frames_.end(),
                    [&](const Frame& frame) { return frame.object.get() == object; })) {
        throw drovm::VMException("Invalid auto variable frame object.");
    }
    std::uint64_t serial = serialCounter_;
    if (serialCounter_ != 0) {
        ++serialCounter_;
        if (serialCounter_ == 0) {
            serialCounter_ = 1;
        }
    }
    frames_.push_back({serial, std::move(frame)});
}

bool VariableManager::popAutoFrame() {
    if (frames_.empty()) {
        return false;
    }
    // A plain release: a frame that only the stack held goes at once with what only it held; a
    // cycle it leaves behind goes with a later pass over the possible cycle roots.
    frames_.pop_back();
    drovm::collectCyclesIfDue();
    return true;
}

// ---- tracked references

drovm::ElementRef VariableManager::trackReference(drovm::Object* object, std::int32_t offset,
                                                  const drovm::Type* type) {
    drovm::ElementRef reference;
    reference.reset(object, offset, type);
    reference.insertBefore(anchor_);
    return reference;
}

void VariableManager::writeTrackedReference(const drovm::ElementRef& reference,
                                            kelp::io::OutputStream& out) {
    if (!reference.empty()) {
        std::uint32_t position = 0;
        for (const drovm::ElementRef* member = anchor_.next(); member != &anchor_;
             member = member->next()) {
            if (member == &reference) {
                writeU8(out, 0);
                writeU32(out, position);
                return;
            }
            ++position;
        }
    }
    // Empty, or not in the ring (taken before the last game reset): no position would find
    // it again, so it is saved as an empty reference.
    writeU8(out, 1);
}

drovm::ElementRef VariableManager::readTrackedReference(kelp::io::InputStream& in) {
    if (kelp::io::readU8(in) != 0) {
        return drovm::ElementRef();
    }
    std::uint32_t position = kelp::io::readU32(in);
    if (position >= loaded_.size()) {
        throw kelp::io::IOFormatException();
    }
    LoadedReference& entry = loaded_[position];
    drovm::ElementRef reference = trackReference(entry.object.get(), entry.offset, entry.type);
    entry = LoadedReference();
    return reference;
}

// ---- records

void VariableManager::saveSystemVariables(kelp::io::OutputStream& out) {
    writeBytes(out, std::string_view(kSystemTag, 4));
    try {
        drovm::ObjectWriter writer(*types_, out);
        writer.addObject(systemRoot_.get());
        writer.finish();
    } catch (const drovm::VMException&) {
        throw kelp::io::IOException();
    }
}

bool VariableManager::loadSystemVariables(kelp::io::InputStream& in) {
    if (!readTag(in, kSystemTag)) {
        return false;
    }
    try {
        ObjectReaderKelpIOStreamBase source(in);
        drovm::ObjectReader reader(source, *types_);
        reader.readAll();
        replaceSystemRoot(reader.objectAt(0));
    } catch (const drovm::VMException&) {
        throw kelp::io::IOException();
    }
    return true;
}

void VariableManager::saveGameVariables(kelp::io::OutputStream& out) {
    writeBytes(out, std::string_view(kGameTag, 4));
    try {
        drovm::ObjectWriter writer(*types_, out);
        writer.addObject(gameRoot_.get());
        for (const Frame& frame : frames_) {
            writer.addObject(frame.object.get());
        }
        std::uint32_t references = 0;
        for (const drovm::ElementRef* member = anchor_.next(); member != &anchor_;
             member = member->next()) {
            writer.addObject(member->object());
            ++references;
        }
        writer.finish();
        kelp::io::writeU64(out, serialCounter_);
        writeU32(out, static_cast<std::uint32_t>(frames_.size()));
        for (const Frame& frame : frames_) {
            kelp::io::writeU64(out, frame.serial);
        }
        writeU32(out, references);
        for (const drovm::ElementRef* member = anchor_.next(); member != &anchor_;
             member = member->next()) {
            writer.writeReference(*member);
        }
    } catch (const drovm::VMException&) {
        throw kelp::io::IOException();
    }
    // References a component loaded but did not claim are of no use any more.
    loaded_.clear();
}

bool VariableManager::loadGameVariables(kelp::io::InputStream& in) {
    if (!readTag(in, kGameTag)) {
        return false;
    }
    // Everything is read first and taken over only when the whole record was read, so that a
    // failed load leaves the variables as they were. A root that holds nothing yet (as a game
    // reset leaves it) gives its bytes back while the record is read, so that a game near the
    // memory budget loads a save of its own size; a failed load puts an equal one back.
    drovm::TypePtr blankRootType;
    if (isBlankGameState()) {
        blankRootType = gameRoot_->type();
        gameRoot_.reset();
    }
    drovm::ObjectPtr root;
    std::uint64_t counter = 0;
    std::vector<Frame> frames;
    std::vector<LoadedReference> loaded;
    try {
        ObjectReaderKelpIOStreamBase source(in);
        drovm::ObjectReader reader(source, *types_);
        // Held here until the whole record is read: on a failure these go before the reader,
        // which then frees everything it read, cycles included.
        drovm::ObjectPtr readRoot;
        std::vector<Frame> readFrames;
        std::vector<LoadedReference> readLoaded;
        reader.readAll();
        readRoot = reader.objectAt(0);
        counter = kelp::io::readU64(in);
        std::uint32_t frameCount = kelp::io::readU32(in);
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            std::uint64_t serial = kelp::io::readU64(in);
            drovm::ObjectPtr object = reader.objectAt(i + 1);
            if (!object) {
                throw kelp::io::IOFormatException();
            }
            readFrames.push_back({serial, std::move(object)});
        }
        std::uint32_t referenceCount = kelp::io::readU32(in);
        for (std::uint32_t i = 0; i < referenceCount; ++i) {
            drovm::ObjectReader::Reference reference = reader.readReference();
            readLoaded.push_back({std::move(reference.object), reference.offset, reference.type});
        }
        root = std::move(readRoot);
        frames = std::move(readFrames);
        loaded = std::move(readLoaded);
    } catch (const drovm::VMException&) {
        restoreBlankRoot(blankRootType);
        throw kelp::io::IOException();
    } catch (...) {
        restoreBlankRoot(blankRootType);
        throw;
    }
    drovm::ObjectPtr old[1] = {std::exchange(gameRoot_, std::move(root))};
    giveUp(old);
    // The root of a reset that waited for room is replaced as well.
    retiredRoot_.reset();
    pendingRootType_.reset();
    serialCounter_ = counter;
    for (Frame& frame : frames) {
        frames_.push_back(std::move(frame));
    }
    loaded_ = std::move(loaded);
    return true;
}

bool VariableManager::isBlankGameState() const {
    if (!gameRoot_ || gameRoot_->heldCount() != 1 || gameRoot_->dataSize() == 0 ||
        !frames_.empty()) {
        return false;
    }
    const std::uint8_t* data = gameRoot_->data();
    return std::all_of(data, data + gameRoot_->dataSize(), [](std::uint8_t b) { return b == 0; });
}

void VariableManager::restoreBlankRoot(const drovm::TypePtr& type) {
    if (type) {
        // The reader's objects are gone by now, so the bytes the blank root gave back are free.
        gameRoot_ = drovm::newObject(type);
    }
}

std::string VariableManager::objectToAcpString(const drovm::Object* object, int codePage) {
    std::string bytes;
    if (codePage == kelp::kCodePageUtf16Le) {
        bytes = drovm::int16ArrayToString(object);
    } else if (codePage == kelp::kCodePageUtf32Le) {
        bytes = drovm::int32ArrayToString(object);
    } else {
        bytes = drovm::byteArrayToString(object);
    }
    return kelp::decodeStringToAcp(bytes, codePage);
}

} // namespace nov

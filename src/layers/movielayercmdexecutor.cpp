/*
 * Carries out the movie commands listed in kCommandTable. Create and change collect tagged
 * arguments and set each given value on a MovieLayer as a pending attribute. They apply all of
 * them with one applyAttributes call and finish straight away. The wait command keeps running:
 * beginWait registers the executor as a listener on a running movie, and endWait unregisters it
 * and finishes the command once movieStateChanged, skip or abort ends the wait. waiting_,
 * waitedId_, skippable_ and waitedLayer_ are set together in beginWait and cleared together in
 * endWait.
 */
#include "layers/movielayercmdexecutor.h"

#include "enginecore/idflagarguments.h"
#include "layers/layermanager.h"
#include "layers/movielayer.h"
#include "layers/rectlayercommands.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

namespace nov {

const CodeCmdEntry<MovieLayerCmdExecutor> MovieLayerCmdExecutor::kCommandTable[] = {
    {240, false, &MovieLayerCmdExecutor::cmdCreate},
    {241, false, &MovieLayerCmdExecutor::cmdChange},
    {242, false, &MovieLayerCmdExecutor::cmdWait},
    {0, false, nullptr},
};

namespace {

using MovieArguments = RectLayerArguments<MovieLayer::kAttributeEnd>;

// Movie commands take no tags beyond the shared ones, so the callback answers false and
// readRectLayerArguments evaluates and discards any other tag's value.
MovieArguments readMovieArguments(CodeReader& code) {
    return readRectLayerArguments<MovieLayer::kAttributeEnd>(
        code, [](std::uint8_t, CodeReader&, MovieArguments&) { return false; });
}

// Values go in as pending first, so applyAttributes handles them in its own fixed order and not in
// the order the tags arrived.
void handOver(MovieLayer& layer, const MovieArguments& a) {
    for (std::size_t id = 0; id < a.values.size(); ++id) {
        if (a.values[id]) {
            layer.setAttribute(static_cast<std::int32_t>(id), *a.values[id]);
        }
    }
    layer.applyAttributes();
}

} // namespace

// If the waited layer still exists, its movie's listener entry is removed, so the movie no longer
// refers to this executor.
MovieLayerCmdExecutor::~MovieLayerCmdExecutor() {
    std::shared_ptr<ManagedLayer> layer = waitedLayer_.lock();
    if (auto* movie = dynamic_cast<MovieLayer*>(layer.get())) {
        movie->graph()->removeListener(this);
    }
}

// holder keeps the found layer alive while the caller uses the raw pointer; a layer of another
// type gives null, although holder is still set.
MovieLayer* MovieLayerCmdExecutor::findMovieLayer(std::int32_t id,
                                                  std::shared_ptr<ManagedLayer>* holder) const {
    if (layers_ == nullptr) {
        return nullptr;
    }
    *holder = layers_->findLayer(id);
    return dynamic_cast<MovieLayer*>(holder->get());
}

void MovieLayerCmdExecutor::cmdCreate() {
    MovieArguments a = readMovieArguments(reader());
    // Without a layer id or a layer manager nothing is created, but the command still finishes so
    // the script goes on.
    if (!a.layerId || layers_ == nullptr) {
        finishBlockingCommand();
        return;
    }
    const std::int32_t id = *a.layerId;
    std::shared_ptr<ManagedLayer> created = layers_->createLayer(MovieLayer::kTypeName);
    auto* layer = dynamic_cast<MovieLayer*>(created.get());
    if (layer == nullptr) {
        finishBlockingCommand();
        return;
    }
    // Defaults for attributes the command left out; Z is minus the layer id, so layer 5 gets Z -5
    // unless a Z is given. No width or height is filled here.
    const std::pair<std::int32_t, double> defaults[] = {
        {attr::kImage, -1},     {attr::kX, 0},         {attr::kY, 0},       {attr::kZ, -double(id)},
        {attr::kVisible, 1},    {attr::kBlendMode, 0}, {attr::kOpacity, 1}, {attr::kSx, 1},
        {attr::kSy, 1},         {attr::kSox, 0},       {attr::kSoy, 0},     {attr::kAngle, 0},
        {attr::kHitOpacity, 0}, {attr::kHitImage, -1},
    };
    for (const auto& [attribute, value] : defaults) {
        auto& slot = a.values[static_cast<std::size_t>(attribute)];
        if (!slot) {
            slot = value;
        }
    }
    handOver(*layer, a);
    // The new layer takes the place of any layer of this id.
    layers_->eraseLayer(id);
    // Attached under the named parent, or -3 when the command names none, only when the layer was
    // added.
    if (addManagedLayer(*layers_, created, id)) {
        layers_->attachComponentToLayer(layer, a.parentId.value_or(-3));
    }
    finishBlockingCommand();
}

void MovieLayerCmdExecutor::cmdChange() {
    MovieArguments a = readMovieArguments(reader());
    std::shared_ptr<ManagedLayer> holder;
    // A missing id, an unknown layer or a layer of another type makes the command do nothing but
    // finish.
    MovieLayer* layer = a.layerId ? findMovieLayer(*a.layerId, &holder) : nullptr;
    if (layer != nullptr) {
        handOver(*layer, a);
        if (a.parentId) {
            layers_->attachComponentToLayer(layer, *a.parentId);
        }
    }
    finishBlockingCommand();
}

void MovieLayerCmdExecutor::cmdWait() {
    const IdFlagArguments a = readIdFlagArguments(reader(), true); // flag: the wait may be skipped
    // The command stays in progress only when beginWait succeeded.
    if (!a.id || !beginWait(*a.id, a.flag)) {
        finishBlockingCommand();
    }
}

bool MovieLayerCmdExecutor::beginWait(std::int32_t id, bool skippable) {
    std::shared_ptr<ManagedLayer> holder;
    MovieLayer* layer = findMovieLayer(id, &holder);
    // A movie that is not open or not running would never send the stop being waited for, so no
    // wait begins.
    if (layer == nullptr || !layer->graph()->isOpened() ||
        layer->graph()->getState() != kelp::movie::MemoryVideoGraph::kRunning) {
        return false;
    }
    waitedId_ = id;
    skippable_ = skippable;
    // Held weakly, so waiting does not keep a removed layer alive.
    waitedLayer_ = holder;
    waiting_ = true;
    // Registered after waiting_ is set, because movieStateChanged ignores events while it is
    // false.
    layer->addMovieListener(this);
    return true;
}

void MovieLayerCmdExecutor::endWait() {
    // Calling this when no wait is in progress does nothing, so a later abort does not finish the
    // command a second time.
    if (!waiting_) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = waitedLayer_.lock();
    if (auto* movie = dynamic_cast<MovieLayer*>(layer.get())) {
        movie->graph()->removeListener(this);
    }
    waitedLayer_.reset();
    waitedId_ = kIdle;
    waiting_ = false;
    finishBlockingCommand();
}

void MovieLayerCmdExecutor::movieStateChanged(const kelp::movie::MovieEvent& event) {
    if (!waiting_) {
        return;
    }
    // A waited layer that is gone has announced its end as it went. Otherwise only the end of
    // the waited movie counts: not the end of another layer's movie that was still on its way,
    // nor one of this movie's from before it was run again.
    std::shared_ptr<ManagedLayer> layer = waitedLayer_.lock();
    // Example: an event whose source is another layer's graph returns here and the wait goes on;
    // an event from the waited graph while its state is no longer kRunning falls through and ends
    // the wait.
    if (auto* movie = dynamic_cast<MovieLayer*>(layer.get());
        movie != nullptr &&
        (event.source != movie->graph() ||
         movie->graph()->getState() == kelp::movie::MemoryVideoGraph::kRunning)) {
        return;
    }
    endWait();
}

void MovieLayerCmdExecutor::skipCommand() {
    // A wait that may not be skipped ignores skip; only the movie's stop or an abort ends it.
    if (waiting_ && skippable_) {
        endWait();
    }
}

void MovieLayerCmdExecutor::abortCommand() {
    endWait();
}

void MovieLayerCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    if (!waiting_) {
        throw kelp::io::IOException();
    }
    // Only the id's bit pattern and the flag are saved; the listener and the weak layer reference
    // are rebuilt by beginWait on restart.
    writeU32(out, static_cast<std::uint32_t>(waitedId_));
    writeU8(out, skippable_ ? 1 : 0);
}

void MovieLayerCmdExecutor::restartCommand(kelp::io::InputStream& in, std::int32_t /*id*/,
                                           CodeReader& reader, Decoder& decoder, bool /*paused*/) {
    const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
    const bool skippable = kelp::io::readU8(in) != 0;
    // The reader and decoder are held before beginWait, which may fail and finish the command at
    // once.
    hold(&reader, &decoder);
    if (!beginWait(id, skippable)) {
        finishBlockingCommand();
        throw kelp::io::IOException();
    }
}

} // namespace nov

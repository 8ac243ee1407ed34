#pragma once

#include "enginecore/codecmdexecutor.h"
#include "media/movie/memoryvideograph.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace nov {

class LayerManager;
class ManagedLayer;
class MovieLayer;

// The movie commands: 240 creates a movie layer, 241 changes one, 242 waits until the movie of
// a layer stops. Only 242 stays in progress: it learns of the stop as a listener of the layer's
// movie (an end event counts only when it comes from that movie and the movie is not running),
// ends early on skip (when the wait may be skipped) or abort, and is saved as u32 layer id and a
// skippable byte.
class MovieLayerCmdExecutor : public CodeCmdExecutorImpl<MovieLayerCmdExecutor>,
                              public kelp::movie::MovieListener {
public:
    static const CodeCmdEntry<MovieLayerCmdExecutor> kCommandTable[];
    static constexpr std::int32_t kIdle = std::numeric_limits<std::int32_t>::min();

    explicit MovieLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}
    ~MovieLayerCmdExecutor() override;

    void cmdCreate();
    void cmdChange();
    void cmdWait();

    void skipCommand() override;
    void abortCommand() override;
    // IOException while no wait is in progress.
    void saveCommandState(kelp::io::OutputStream& out) override;
    // Waits again for the saved layer; a movie that no longer runs ends the command and raises
    // IOException, so that the decoder drops it.
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    void movieStateChanged(const kelp::movie::MovieEvent& event) override;

    bool isWaiting() const { return waiting_; }
    std::int32_t waitedLayerId() const { return waitedId_; }

private:
    MovieLayer* findMovieLayer(std::int32_t id, std::shared_ptr<ManagedLayer>* holder) const;
    // Starts waiting when the layer's movie runs; false (nothing changed) otherwise.
    bool beginWait(std::int32_t id, bool skippable);
    void endWait();

    LayerManager* layers_;
    std::int32_t waitedId_ = kIdle;
    bool waiting_ = false;
    bool skippable_ = true;
    std::weak_ptr<ManagedLayer> waitedLayer_;
};

} // namespace nov

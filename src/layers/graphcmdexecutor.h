#pragma once

#include "enginecore/codecmdexecutor.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace nov {

class ExecSpeed;
class GraphArea;
class LayerAttributeValues;
class LayerManager;
class QelReader;

// Commands 160-168: the scenario's picture stack (layers 0-99 inside the graph area, layer -3)
// changed as a whole through a screen transition of the graph area's effector. A negative
// effect type defers the transition, so that several commands show through one later
// transition. Saves the speed percent of the transition times.
class GraphCmdExecutor : public CodeCmdExecutorImpl<GraphCmdExecutor>, public ContextHolder {
public:
    static const CodeCmdEntry<GraphCmdExecutor> kCommandTable[];
    static constexpr std::int32_t kFirstPicture = 0;
    static constexpr std::int32_t kLastPicture = 99;
    static constexpr std::int32_t kMaxSpeedPercent = 10'000;

    GraphCmdExecutor(GraphArea* area, std::shared_ptr<ExecSpeed> speed, const QelReader* scenario,
                     LayerManager* layers);
    ~GraphCmdExecutor() override;

    // The "VisualEffect" setting: 0 effects off (and skippable), 1 on and skippable, 2 on and
    // not skippable; other values change nothing.
    void setVisualEffect(std::int32_t choice);
    std::int32_t getVisualEffect() const;

    std::int32_t speedPercent() const { return speedPercent_; }
    bool isWaiting() const { return waiting_; }

    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    void cmdArea();
    void cmdShow();
    void cmdClear();
    void cmdAdd();
    void cmdErase();
    void cmdChange();
    void cmdTransition();
    void cmdWait();
    void cmdEffect();

protected:
    void afterHandler() override;

private:
    struct Picture;

    bool isTarget() const;
    std::int32_t scaledDuration(std::int32_t hundredths) const;
    void prepareTransition(std::int32_t type);
    void runTransition(std::int32_t type, std::int32_t durationMs, bool noWait,
                       std::int32_t ruleImage, std::int32_t ruleParameter);
    void waitForTransition();
    void erasePictures();
    std::optional<std::int32_t> highestPicture() const;
    void createPictureLayer(std::int32_t id, const LayerAttributeValues& values,
                            std::optional<std::int32_t> colour);
    bool comparePictureLayer(const LayerAttributeValues& values, std::int32_t id,
                             std::optional<std::int32_t> colour) const;
    void clearTransitions(std::int32_t base, bool erase);

    GraphArea* area_;
    std::shared_ptr<ExecSpeed> speed_;
    const QelReader* scenario_;
    LayerManager* layers_;
    std::int32_t speedPercent_ = 100;
    bool effectsEnabled_ = true;
    bool effectsSkippable_ = true;
    bool waiting_ = false;
};

} // namespace nov

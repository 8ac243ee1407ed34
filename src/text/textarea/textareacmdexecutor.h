#pragma once

#include "enginecore/codecmdexecutor.h"
#include "scenario/contextholder.h"
#include "text/textarea/textarea.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nov {

class ExecSpeed;
class LayerManager;
class SnapshotTaker;

namespace textarealayer {
class TextAreaLayer;
}

// The text area that message text and the text area commands without a layer id go to. The
// selection never keeps a layer alive.
//
// Record (no tag): present byte, then the layer id (i32) when present.
class TextAreaLayerSelector : public ContextHolder {
public:
    static constexpr std::int32_t kDefaultLayerId = -2;

    explicit TextAreaLayerSelector(std::shared_ptr<LayerManager> layers);

    // Keeps the layer with the id when it is a text area; otherwise the selection is empty.
    void select(std::int32_t id);
    void clear() { selected_.reset(); }
    // {id, true} while the selected layer lives and the layer manager still knows it, else
    // {-2, false}.
    std::pair<std::int32_t, bool> selectedLayerId() const;
    std::shared_ptr<textarealayer::TextAreaLayer> getSelectedLayer() const;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    std::shared_ptr<LayerManager> layers_;
    std::weak_ptr<textarealayer::TextAreaLayer> selected_;
};

// Message text (the default command, -1) and the text area commands 496, 497 and 499-538.
// Text that is revealed character by character holds the command until the reveal ends, the
// player skips or the command is aborted; everything else ends at once.
//
// Record (not part of save files): the snapshot-on-clear byte.
class TextAreaLayerCmdExecutor : public CodeCmdExecutorImpl<TextAreaLayerCmdExecutor>,
                                 public ContextHolder,
                                 public textarealayer::TextAreaLayerListener {
public:
    static const CodeCmdEntry<TextAreaLayerCmdExecutor> kCommandTable[];
    static constexpr std::size_t kMaxLayerIds = 256;
    static constexpr std::size_t kMaxTabStops = 50;
    static constexpr std::size_t kMaxFrameIds = 9;
    static constexpr std::size_t kMaxRubyPairs = 20;
    static constexpr std::int32_t kMaxFormatWidth = 100;

    TextAreaLayerCmdExecutor(std::shared_ptr<LayerManager> layers,
                             std::shared_ptr<TextAreaLayerSelector> selector,
                             std::shared_ptr<ExecSpeed> execSpeed,
                             std::shared_ptr<SnapshotTaker> snapshots);
    ~TextAreaLayerCmdExecutor() override;

    // CodeCmdExecutor
    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    // TextAreaLayerListener
    void revealEnded(const textarealayer::TextAreaLayerEvent& event) override;

    bool snapshotOnClear() const { return snapshotOnClear_; }
    std::size_t waitedCount() const { return waited_.size(); }

    // printf "%0*.6g" of the value with the width (at most 65535), or an empty text.
    static std::string formatReal(double value, std::int32_t width);
    // Decimal, zero-padded on the left to the width; the sign counts in the width.
    static std::string formatInteger(std::int32_t value, std::int32_t width);

protected:
    void afterHandler() override;

private:
    void cmdMessageText();
    void cmdCreate();
    void cmdModify();
    void cmdFrameNone();
    void cmdFrameImage();
    void cmdFrameNineSlice();
    void cmdFormattedText();
    void cmdClearPage();
    void cmdLineFeed();
    void cmdRuby();
    void cmdRubyAttributes();
    void cmdTabs();
    void cmdClearTabs();
    void cmdTab();
    void cmdVerticalAlignment();
    void cmdLineFormat();
    void cmdPushAttributes();
    void cmdPopAttributes();
    void cmdSizeUp();
    void cmdSizeDown();
    void cmdItalicOn();
    void cmdItalicOff();
    void cmdBoldOn();
    void cmdBoldOff();
    void cmdStyle3On();
    void cmdStyle3Off();
    void cmdStyle4On();
    void cmdStyle4Off();
    void cmdShadow();
    void cmdNoSecondGlyph();
    void cmdOutline();
    void cmdInlineImage();
    void cmdAutoIndent();
    void cmdSelect();
    void cmdReveal();
    void cmdWait();
    void cmdAutoUpdate();
    void cmdPushWait();
    void cmdPopWait();
    void cmdWaitZero();
    void cmdHistory();
    void cmdClearPages();

    std::shared_ptr<textarealayer::TextAreaLayer> findTextAreaLayer(std::int32_t id) const;
    std::shared_ptr<textarealayer::TextAreaLayer> target(std::optional<std::int32_t> id) const;
    // The text areas of the ids that exist; with no ids and targetWhenNone, the target.
    std::vector<std::shared_ptr<textarealayer::TextAreaLayer>>
    textAreasNamed(const std::vector<std::int32_t>& ids, bool targetWhenNone) const;
    // Reads a list whose only known tag is 0 (a layer id) and finds the target.
    std::shared_ptr<textarealayer::TextAreaLayer> readTargetOnly();
    // Reads a list of layer ids under tag 0 (at most 256 kept); other tags go to onTag, which
    // answers whether it read the argument.
    template <class OnTag>
    std::vector<std::int32_t> readLayerIds(OnTag&& onTag);
    // After text, ruby or an image was added to the layer's page: counts the write with the
    // decoder and starts the reveal that the command waits for.
    void startRevealAndWait(const std::shared_ptr<textarealayer::TextAreaLayer>& layer);
    void addWaitedLayer(const std::shared_ptr<textarealayer::TextAreaLayer>& layer);
    void updateIfAutomatic(textarealayer::TextAreaLayer& layer);
    // Replaces the text attributes by a copy changed by the function.
    template <class Change>
    void changeTextAttributes(Change&& change);
    void secondGlyph(std::int32_t expansion, std::int32_t offset, bool on);
    // The attribute tags of 506 and 512 into a copy of the given attributes.
    textarealayer::CharAtr readAttributeTags(const textarealayer::CharAtr& from, bool presets,
                                             std::optional<std::int32_t>& layerId);

    std::shared_ptr<LayerManager> layers_;
    std::shared_ptr<TextAreaLayerSelector> selector_;
    std::shared_ptr<ExecSpeed> execSpeed_;
    std::shared_ptr<SnapshotTaker> snapshots_;
    bool snapshotOnClear_ = true;
    std::vector<std::shared_ptr<textarealayer::TextAreaLayer>> waited_;
};

} // namespace nov

#pragma once

#include "enginecore/codecmdexecutor.h"
#include "layers/imagelayerbase.h"
#include "platform/frame/eventmessage.h"
#include "screen/textboximage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nov {

class Camera3DManager;
class LayerManager;
class VirtualFontNameTable;

// A label: one string laid out in a box with one font and an optional shadow or outline, over
// an optional background image, shown like an image layer (type "TextLayer", record "TxLy").
// Font names go through the scenario's virtual font table, and the layer follows its changes.
// IMAGE (0) is the background image's resource index.
class TextLayer : public ImageLayerBase, public kelp::core::ChangeListener {
public:
    // Limits of font requests and of the box: a larger box is taken as no box at all.
    static constexpr std::int32_t kMaxFontSize = 1024;
    static constexpr std::int32_t kMaxBoxSide = 16384;
    static constexpr std::int64_t kMaxBoxPixels = 16384LL * 4096;

    // The look of one pass, as the layer set it.
    struct Pass {
        std::int32_t colour = 0;
        std::int32_t expansionX = 0;
        std::int32_t expansionY = 0;
        std::int32_t strength = 1;
        std::int32_t offsetX = 0;
        std::int32_t offsetY = 0;
    };

    TextLayer(const QelReader* reader, Camera3DManager* cameras,
              std::shared_ptr<VirtualFontNameTable> fonts);
    ~TextLayer() override;

    const char* getTypeName() const override { return "TextLayer"; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;
    // Reads a "TxLy" record; anything wrong raises kelp::io::IOFormatException.
    void load(kelp::io::InputStream& in);

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;

    void onChange(const kelp::core::ChangeEvent& event) override;

    void setFont(const std::string& face, std::int32_t size, std::int32_t width,
                 std::int32_t weight, bool italic, bool fixedPitch, bool vertical);
    void setBackgroundImageIndex(std::int32_t index);
    // Lays out or redraws what changed and shows the result.
    void refreshImage();

    // Changes that only mark the text box; refreshImage shows them.
    void setText(std::string text);
    // The box; one beyond the limits is logged and taken as empty.
    void setBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void setUnderline(bool on);
    void setStrikeout(bool on);
    void setMainPass(const Pass& pass);
    void setShadowPass(const Pass& pass);
    void setLineSpacing(std::int32_t pixels);
    void setCharSpacing(std::int32_t pixels);
    // Horizontal 0-2 (3 for others), vertical 0-2.
    void setAlignment(std::int32_t horizontal, std::int32_t vertical);
    void setPadding(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    const std::string& text() const { return text_; }
    const std::string& requestedFace() const { return requestedFace_; }
    const kelp::image::FontSpec& fontSpec() const;
    const Pass& mainPass() const { return main_; }
    const Pass& shadowPass() const { return shadow_; }
    bool underline() const { return underline_; }
    bool strikeout() const { return strikeout_; }
    std::int32_t lineSpacing() const { return lineSpacing_; }
    std::int32_t charSpacing() const { return charSpacing_; }
    std::int32_t horizontalAlignment() const { return horizontal_; }
    std::int32_t verticalAlignment() const { return vertical_; }
    const Rect& box() const { return boxRect_; }
    std::int32_t backgroundIndex() const { return backgroundIndex_; }

private:
    void applyAlignment();

    kelp::imagecompo::TextBoxImage textBox_;
    std::shared_ptr<VirtualFontNameTable> fonts_;
    std::string requestedFace_ = "sans-serif";
    std::int32_t backgroundIndex_ = -1;
    double pendingBackground_ = -1;
    bool backgroundPending_ = false;

    std::string text_;
    Rect boxRect_;
    bool underline_ = false;
    bool strikeout_ = false;
    Pass main_{static_cast<std::int32_t>(0xFFFFFFFFu), 0, 0, 1, 0, 0};
    Pass shadow_;
    std::int32_t lineSpacing_ = 2;
    std::int32_t charSpacing_ = 0;
    std::int32_t horizontal_ = 0;
    std::int32_t vertical_ = 0;
    std::int32_t padding_[4] = {0, 0, 0, 0};
};

class TextLayerType : public ManagedLayerType {
public:
    TextLayerType(const QelReader* reader, Camera3DManager* cameras,
                  std::shared_ptr<VirtualFontNameTable> fonts)
        : reader_(reader), cameras_(cameras), fonts_(std::move(fonts)) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return "TextLayer"; }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
    std::shared_ptr<VirtualFontNameTable> fonts_;
};

// Commands 288-292: create, erase, modify, style and align text layers.
class TextLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<TextLayerCmdExecutor> {
public:
    static const CodeCmdEntry<TextLayerCmdExecutor> kCommandTable[];

    explicit TextLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdErase();
    void cmdModify();
    void cmdStyle();
    void cmdAlign();

private:
    TextLayer* findTextLayer(std::int32_t id) const;

    LayerManager* layers_;
};

} // namespace nov

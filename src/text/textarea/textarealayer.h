#pragma once

#include "layers/imagelayerbase.h"
#include "platform/frame/eventmessage.h"
#include "scenario/contextholder.h"
#include "text/textarea/textarea.h"

#include <memory>

namespace nov::textarealayer {

// The message window's text as a managed image layer (type "TextAreaLayer", record "TxAL"):
// the text area draws into its own image, which the layer shows through its component with the
// layer's attributes and filters. It is also its own saved-state holder (the default text
// area is saved on its own, not through the layer manager), and reloads its glyphs when the
// user maps a font name to another face.
//
// Record "TxAL": tag, u32 version 0, the attribute values 0-71, the filter sequence, then the
// text area's body (TextArea::writeBody).
class TextAreaLayer : public ImageLayerBase,
                      public ContextHolder,
                      public TextArea,
                      public kelp::core::ChangeListener {
public:
    static constexpr const char* kTypeName = "TextAreaLayer";
    static constexpr std::uint32_t kRecordVersion = 0;

    TextAreaLayer(const QelReader* reader, Camera3DManager* cameras, TextAreaServices services);
    ~TextAreaLayer() override;

    // ManagedLayer
    const char* getTypeName() const override { return kTypeName; }
    void save(kelp::io::OutputStream& out) override;

    // ContextHolder
    bool reset() override;
    // kelp::io::IOFormatException for a foreign tag or version or a short record; false for
    // an unknown frame mode, item kind or auto-update value.
    bool load(kelp::io::InputStream& in) override;

    // Reads a record; keepRanges for a reload that keeps the ranges others hold.
    bool loadRecord(kelp::io::InputStream& in, bool keepRanges);

    // A font mapping changed: every character is made again.
    void onChange(const kelp::core::ChangeEvent& event) override;

protected:
    std::shared_ptr<kelp::image::Image> imageResource(std::int32_t resource) override;
    void imageReplaced() override;
    void repaintImage(const Rect& rect, bool whole) override;
    void resetLayerAttributes() override;
    void applyLayerAttributes() override;
    bool imagePointFromComponent(std::int32_t& x, std::int32_t& y) const override;

private:
    std::shared_ptr<VirtualFontNameTable> fontMap_;
};

// Makes text area layers with the services each one needs.
class TextAreaLayerType : public ManagedLayerType {
public:
    TextAreaLayerType(const QelReader* reader, Camera3DManager* cameras,
                      TextAreaServices services)
        : reader_(reader), cameras_(cameras), services_(std::move(services)) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    // Null when the load answers false; format errors propagate.
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return TextAreaLayer::kTypeName; }

    std::shared_ptr<TextAreaLayer> create();

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
    TextAreaServices services_;
};

} // namespace nov::textarealayer

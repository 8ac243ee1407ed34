/*
 * Connects a text area to the layer system. The constructor registers with the services' font map,
 * resets the text area with history recording off, and hands its image to the image layer; the
 * destructor unregisters. Saving writes the record head, then the layer attributes and filters,
 * then the text area body, and loading reads them in the same order. A font change reuses that
 * save and load pair to rebuild the layer in memory. The layer type builds each layer with the
 * reader, cameras and services it was given.
 */
#include "text/textarea/textarealayer.h"

#include "layers/filterhooks.h"
#include "layers/imagefilter.h"
#include "layers/imageresource.h"
#include "layers/layerattributes.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "text/textarea/textservices.h"

#include <cstring>

namespace nov::textarealayer {

namespace {
constexpr char kRecordTag[4] = {'T', 'x', 'A', 'L'};
}

TextAreaLayer::TextAreaLayer(const QelReader* reader, Camera3DManager* cameras,
                             TextAreaServices services)
    : ImageLayerBase(reader, cameras), TextArea(std::move(services)) {
    // The font map may be absent; the layer then never hears of font mapping changes.
    fontMap_ = servicesFontMap();
    if (fontMap_) {
        fontMap_->addListener(this);
    }
    // Again, now that the layer's own hooks answer; the image made during the first reset is
    // handed to the drawing part here. A new layer writes nothing into the history: the reset
    // turns recording on again at its end.
    setHistoryEnabled(false);
    resetTextArea();
    imageReplaced();
    ImageLayerBase::applyAttributes();
}

TextAreaLayer::~TextAreaLayer() {
    if (fontMap_) {
        fontMap_->removeListener(this);
    }
}

std::shared_ptr<kelp::image::Image> TextAreaLayer::imageResource(std::int32_t resource) {
    return getImageResource(scenario(), resource);
}

void TextAreaLayer::imageReplaced() {
    setSourceImage(textImage());
}

void TextAreaLayer::repaintImage(const Rect& rect, bool /*whole*/) {
    // Only an untransformed, unfiltered image can have just the changed rectangle redrawn;
    // otherwise the source image is set again and the whole layer repainted.
    if (isMatrixIdentity() && filterhooks::filterCount(filterSequence()) == 0) {
        repaintRect(rect);
    } else {
        setSourceImage(textImage());
        repaint();
    }
}

void TextAreaLayer::resetLayerAttributes() {
    LayerAttributeValues values;
    values.setInitialValues(0);
    values.applyTo(this);
    ImageLayerBase::applyAttributes();
}

void TextAreaLayer::applyLayerAttributes() {
    ImageLayerBase::applyAttributes();
}

bool TextAreaLayer::imagePointFromComponent(std::int32_t& x, std::int32_t& y) const {
    const kelp::imagecompo::MappedPoint p = componentToImagePoint(x, y);
    // Points that do not map into the image leave x and y untouched.
    if (!p.ok) {
        return false;
    }
    x = p.point.x;
    y = p.point.y;
    return true;
}

void TextAreaLayer::save(kelp::io::OutputStream& out) {
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeAttributesAndFilters(out);
    writeBody(out);
}

bool TextAreaLayer::reset() {
    resetTextArea();
    return true;
}

bool TextAreaLayer::load(kelp::io::InputStream& in) {
    return loadRecord(in, false);
}

bool TextAreaLayer::loadRecord(kelp::io::InputStream& in, bool keepRanges) {
    readRecordHead(in, kRecordTag, kRecordVersion);
    readAttributesAndFilters(in);
    return readBody(in, keepRanges);
}

void TextAreaLayer::onChange(const kelp::core::ChangeEvent& /*event*/) {
    try {
        kelp::io::ByteArrayOutputStream out;
        // Round-trips the layer's own state through an in-memory record, so every character is
        // made again under the new font mapping.
        save(out);
        kelp::io::MemoryInputStream in(out.data(), out.size());
        // keepRanges is true so the ranges that others hold survive this reload.
        loadRecord(in, true);
    } catch (const kelp::io::IOException&) {
        // The layer keeps what the reload reached.
    }
}

std::shared_ptr<TextAreaLayer> TextAreaLayerType::create() {
    return makeComponentLayer<TextAreaLayer>(reader_, cameras_, services_);
}

std::shared_ptr<ManagedLayer> TextAreaLayerType::createLayer() {
    return create();
}

std::shared_ptr<ManagedLayer> TextAreaLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<TextAreaLayer> layer = create();
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

} // namespace nov::textarealayer

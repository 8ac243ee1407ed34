/*
 * Paints the screen background and runs the screen fades through the shared ImageEffector. While
 * the effector targets this area and draws its overlay, that overlay is the paint; otherwise the
 * bounds are filled with the opaque colour or cleared. fade renders the two end states of a
 * cross-fade by switching child visibility and fill between the old and new captures, then starts
 * the effector.
 */
#include "layers/screenarea.h"

#include "image/draw.h"
#include "layers/imageeffector.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "screen/canvas.h"

namespace nov {

ScreenArea::ScreenArea(ImageEffector* effector) : effector_(effector) {
    setOpaque(true);
    setKeyEnabled(true);
}

ScreenArea::~ScreenArea() {
    // Detached only while this area is the target, so the effector keeps no pointer to a destroyed
    // area.
    if (effector_ != nullptr && effector_->getTarget() == this) {
        effector_->detachTarget();
    }
}

void ScreenArea::paintSelf(kelp::screen2d::Canvas& canvas) {
    resetDepthUnder(canvas);
    auto* image = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    // If drawOverlay returns false, the normal fill or clear below still runs.
    if (effector_ != nullptr && effector_->getTarget() == this && effector_->drawOverlay(image)) {
        return;
    }
    const Rect b = bounds();
    if (colourFill_) {
        // The alpha byte is forced to opaque: colour 0x00FF0000 fills as 0xFFFF0000.
        kelp::image::fillRect(image, b.x, b.y, b.width, b.height, colour_ | 0xFF000000u);
    } else {
        kelp::image::clearRect(image, b.x, b.y, b.width, b.height, 0);
    }
}

void ScreenArea::setFill(bool fill, uint32_t colour) {
    if (fill != colourFill_ || colour != colour_) {
        colourFill_ = fill;
        colour_ = colour;
        repaint();
    }
}

void ScreenArea::fade(uint32_t colour, bool fromColour, int32_t duration) {
    if (effector_ == nullptr) {
        return;
    }
    // Any running fade is finished before the target is taken.
    effector_->finish();
    if (!effector_->setTarget(this)) {
        return;
    }
    // Old capture is the colour without children and new is the children unfilled when fading in
    // from the colour; the reverse when fading out to it.
    if (fromColour) {
        setChildrenVisible(false);
        setFill(true, colour);
        effector_->captureTarget(ImageEffector::kCaptureOld);
        setChildrenVisible(true);
        setFill(false, colour_);
    } else {
        setChildrenVisible(true);
        setFill(false, colour_);
        effector_->captureTarget(ImageEffector::kCaptureOld);
        setChildrenVisible(false);
        setFill(true, colour);
    }
    // After both captures the area is already in its end state; the effector plays from old to new
    // over duration.
    effector_->captureTarget(ImageEffector::kCaptureNew);
    effector_->resetWorkImage();
    effector_->suspendTarget();
    effector_->start(duration, ImageEffector::kCrossFade);
}

bool ScreenArea::reset() {
    if (effector_ != nullptr && effector_->getTarget() == this) {
        effector_->finish();
    }
    // Reset always ends unfilled with the children shown and reports success.
    setFill(false, 0);
    setChildrenVisible(true);
    return true;
}

void ScreenArea::save(kelp::io::OutputStream& out) {
    writeU8(out, colourFill_ ? 1 : 0);
    writeU32(out, colour_);
}

bool ScreenArea::load(kelp::io::InputStream& in) {
    const uint8_t fill = kelp::io::readU8(in);
    const uint32_t colour = kelp::io::readU32(in);
    setFill(fill != 0, colour);
    // Children are hidden while filled, matching the end state of a fade to a colour.
    setChildrenVisible(fill == 0);
    return true;
}

} // namespace nov

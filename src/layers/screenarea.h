#pragma once

#include "scenario/contextholder.h"
#include "screen/inputablecomponent.h"

#include <cstdint>

namespace nov {

class ImageEffector;

// The full-screen component under the screen's root (protected layer -1): it paints the
// background, transparent or a solid colour while the screen is faded to a colour, and is the
// target of the screen fades. Its record has no tag: a fill byte and the colour.
class ScreenArea : public kelp::imagecompo::InputableComponent, public ContextHolder {
public:
    explicit ScreenArea(ImageEffector* effector);
    ~ScreenArea() override;

    void paintSelf(kelp::screen2d::Canvas& canvas) override;

    // Fades the screen in from the colour (fromColour) or out to it, over duration
    // milliseconds (0 or less: at once). Nothing while another component holds the effector.
    void fade(uint32_t colour, bool fromColour, int32_t duration);

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    bool colourFill() const { return colourFill_; }
    uint32_t colour() const { return colour_; }
    ImageEffector* effector() const { return effector_; }

private:
    void setFill(bool fill, uint32_t colour);

    ImageEffector* effector_;
    bool colourFill_ = false;
    uint32_t colour_ = 0;
};

} // namespace nov

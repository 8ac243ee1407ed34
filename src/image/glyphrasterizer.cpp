/*
 * Maps a font request's face name for a code page: "serif", "sans-serif" and the empty name become
 * that code page's default face, and any other face gets a leading "@" when vertical writing is
 * asked for.
 */
#include "image/glyphrasterizer.h"

#include "platform/text/codepage.h"

namespace kelp::image {

GlyphRasterizer::~GlyphRasterizer() = default;

std::string mapFaceName(const FontSpec& spec) {
    return mapFaceNameForCodePage(spec, getAcp());
}

std::string mapFaceNameForCodePage(const FontSpec& spec, int codePage) {
    const bool vertical = spec.vertical();
    const bool serif = spec.face == "serif";
    // Only code pages 950, 936 and 932 have their own generic faces. 932 alone picks by serif and
    // fixed pitch and keeps the "@" for vertical writing. Every other code page gets one shared
    // face.
    if (serif || spec.face == "sans-serif" || spec.face.empty()) {
        switch (codePage) {
        case 950:
            return "MingLiU";
        case 936:
            return "SimHei";
        case 932: {
            std::string face = serif ? (spec.fixedPitch() ? "MS Mincho" : "MS PMincho")
                                     : (spec.fixedPitch() ? "MS Gothic" : "MS PGothic");
            return vertical ? "@" + face : face;
        }
        default:
            return "MS Shell Dlg";
        }
    }
    // The empty face returned above, so face[0] is in range here.
    if (vertical && spec.face[0] != '@') {
        return "@" + spec.face;
    }
    return spec.face;
}

} // namespace kelp::image

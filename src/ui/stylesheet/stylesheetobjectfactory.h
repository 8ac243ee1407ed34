#pragma once

#include "ui/stylesheet/rsslparser.h"
#include "ui/widgets/layoutproperty.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kelp::rux {

class Shape;
class ButtonView;
class TextRenderer;

// Gives the id of a named image; -1 when the name is unknown.
class StringImageIdTranslator {
public:
    virtual ~StringImageIdTranslator() = default;
    virtual int32_t translate(const std::string& name) = 0;
};

// What a "TextRenderer" object's properties ask for, defaults applied.
struct TextRendererSettings {
    int32_t height = 16;
    int32_t width = 0;
    int32_t weight = 400;
    bool italic = false;
    bool monospace = false;
    bool underline = false;
    bool strikeout = false;
    std::string face = "sans-serif"; // system code page
    int32_t bodyShiftX = 0;
    int32_t bodyShiftY = 0;
    int32_t bodyBlurWidth = 0;
    int32_t bodyBlurHeight = 0;
    int32_t bodyBlurScale = 1;
    int32_t decorShiftX = 0;
    int32_t decorShiftY = 0;
    int32_t decorBlurWidth = 0;
    int32_t decorBlurHeight = 0;
    int32_t decorBlurScale = 1;
    uint32_t bodyColor = 0xff000000u;
    uint32_t decorColor = 0;
    friend bool operator==(const TextRendererSettings&, const TextRendererSettings&) = default;
};

// The toolkit's style objects by type name: layouts, shapes, views, text renderers, insets and
// image ids, each read from its block of properties with defaults for what is absent or of
// another form. Unknown properties are ignored.
class StyleSheetObjectFactory : public rssl::ParserObjectFactory {
public:
    using PropertyMap = rssl::PropertyMap;
    using ObjectCreator = std::function<bool(StyleSheetObjectFactory& factory,
                                             const PropertyMap& properties, std::any& out)>;

    StyleSheetObjectFactory();

    // Not owned; null turns every image name into -1.
    void setImageIdTranslator(StringImageIdTranslator* translator) { translator_ = translator; }

    bool createObject(const std::string& typeName, const PropertyMap& properties,
                      std::any& out) override;

    // The typed property getters: the value when present and of the accepted form, else the
    // default.
    static int32_t getNumberProperty(const std::string& name, const PropertyMap& properties,
                                     int32_t fallback);
    static bool getFlagProperty(const std::string& name, const PropertyMap& properties,
                                bool fallback);
    static int32_t getLengthProperty(const std::string& name, const PropertyMap& properties,
                                     int32_t fallback);
    static uint32_t getColorProperty(const std::string& name, const PropertyMap& properties,
                                     uint32_t fallback);
    static std::string getStringProperty(const std::string& name, const PropertyMap& properties,
                                         const std::string& fallback);
    static std::shared_ptr<Shape> getShapeProperty(const std::string& name,
                                                   const PropertyMap& properties,
                                                   std::shared_ptr<Shape> fallback);
    static std::shared_ptr<ButtonView> getButtonViewProperty(const std::string& name,
                                                             const PropertyMap& properties,
                                                             std::shared_ptr<ButtonView> fallback);
    static std::shared_ptr<TextRenderer>
    getTextRendererProperty(const std::string& name, const PropertyMap& properties,
                            std::shared_ptr<TextRenderer> fallback);
    // An Insets value, or the four edges read as lengths from name + "-left", "-top", "-right"
    // and "-bottom", each defaulting to the matching edge of the fallback.
    static Insets getInsetsProperty(const std::string& name, const PropertyMap& properties,
                                    Insets fallback);
    static TextRendererSettings readTextRendererSettings(const PropertyMap& properties);

    // A string through the translator (-1 without one), a plain number as it is, else -1.
    int32_t getImageIdProperty(const std::string& name, const PropertyMap& properties) const;

private:
    std::map<std::string, ObjectCreator> creators_;
    StringImageIdTranslator* translator_ = nullptr;
};

} // namespace kelp::rux

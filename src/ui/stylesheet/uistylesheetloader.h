#pragma once

#include "ui/stylesheet/rsslparser.h"
#include "ui/stylesheet/stylesheetobjectfactory.h"
#include "ui/widgets/uiimages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelp::io {
class InputStream;
}

// Preparing the toolkit at start-up: the default key bindings, images taken from the
// scenario's resources, and the style-rule registry filled from a style sheet (a file, else
// the built-in sheet).
namespace nov {

class QelReader;

// The caption of every box the loading shows.
inline constexpr char kStyleSheetBoxCaption[] = "Failed to read the VantelUI Style Sheet.";
// The built-in sheet: resource type and name.
inline constexpr char kBuiltInStyleSheetType[] = "RSSL";
inline constexpr char kBuiltInStyleSheetName[] = "ID_RSSL_DEFAULT_STYLE";

// Images of the toolkit by the scenario's resource index, through the shared image cache.
class RuxQelImageLoader : public kelp::rux::ImageLoader {
public:
    explicit RuxQelImageLoader(const QelReader* reader) : reader_(reader) {}
    std::shared_ptr<kelp::image::Image> load(std::int32_t id) override;

private:
    const QelReader* reader_;
};

// Image names of style sheets as indices of the scenario's resource table.
class RuxQelStringImageIdTranslator : public kelp::rux::StringImageIdTranslator {
public:
    explicit RuxQelStringImageIdTranslator(const QelReader* reader) : reader_(reader) {}
    std::int32_t translate(const std::string& name) override;

private:
    const QelReader* reader_;
};

// Binds the default key commands, installs the image loader, and loads the sheet at path,
// else the built-in sheet; true when one was loaded. When neither loads it says so in a box.
bool loadUiStyleSheet(const QelReader* reader, const std::string& path);
// An empty path gives false without a box; a file that cannot be opened shows a box.
bool loadStyleSheetFile(const std::string& path, const QelReader* reader);
// False without a box when the built-in sheet is missing or empty.
bool loadStyleSheetResource(const QelReader* reader);
// Clears the registry and parses the stream into it; a parse error, a stream failure or a lack
// of memory shows a box and gives false (the rules read before it stay until the next parse).
bool parseStyleSheet(kelp::io::InputStream& in, const QelReader* reader);
void showStyleSheetParseError(const kelp::rux::rssl::ParseError& error);

// Replaces the message boxes (caption, text; both in the system code page); an empty function
// restores them. Returns the previous replacement.
using StyleSheetMessageBox =
    std::function<void(const std::string& caption, const std::string& text)>;
StyleSheetMessageBox setStyleSheetMessageBoxForTesting(StyleSheetMessageBox box);
// Replaces the built-in sheet's bytes (nullopt restores the executable's own sheet).
void setBuiltInStyleSheetForTesting(std::optional<std::string> bytes);

} // namespace nov

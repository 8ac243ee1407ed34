/*
 * Loads the UI style sheet into the global style rule registry, trying a file path first and then
 * a built-in resource, and reports failures in an error message box. Both sources go through
 * parseStyleSheet. It clears the registry, parses with a style object factory that resolves image
 * names through the scenario reader, and reports read and memory failures in the same box as parse
 * errors. Before loading, loadUiStyleSheet also installs the default key bindings and an image
 * loader over the same reader. Tests can replace the message box and the built-in sheet bytes
 * through function-local statics.
 */
#include "ui/stylesheet/uistylesheetloader.h"

#include "layers/imageresource.h"
#include "platform/frame/appsdl.h"
#include "platform/io/fileinputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/resources/resource.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/messagebox.h"
#include "scenario/qelreader.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"

#include <SDL.h>
#include <new>

namespace nov {

namespace {

StyleSheetMessageBox& boxOverride() {
    static StyleSheetMessageBox box;
    return box;
}

// An empty optional means the real resource is used. A set one replaces it, even when it holds an
// empty string, which then makes loadStyleSheetResource return false.
std::optional<std::string>& builtInOverride() {
    static std::optional<std::string> bytes;
    return bytes;
}

// A box over the main window (none while it does not exist) with one OK button; it blocks
// until the user closes it. Where no box can be shown the text goes to the log.
void showBox(const std::string& text) {
    // A box set by a test takes the message instead of a real window.
    if (boxOverride()) {
        boxOverride()(kStyleSheetBoxCaption, text);
        return;
    }
    const std::string utf8Caption = kelp::acpToUtf8(kStyleSheetBoxCaption);
    const std::string utf8Text = kelp::acpToUtf8(text);
    // Caption and text are converted from the system code page to UTF-8 for SDL. A non-zero result
    // means no box was shown, so the text goes to the log at level 3.
    if (kelp::core::showSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(),
                                         utf8Text.c_str(), kelp::core::getMainWindowHandle()) != 0) {
        kelp::core::log(3, "%s", text.c_str());
    }
}

} // namespace

std::shared_ptr<kelp::image::Image> RuxQelImageLoader::load(std::int32_t id) {
    // kNoImage and a missing reader both give null without touching the resources.
    if (id == kelp::rux::kNoImage || reader_ == nullptr) {
        return nullptr;
    }
    return getImageResource(reader_, id);
}

std::int32_t RuxQelStringImageIdTranslator::translate(const std::string& name) {
    // An empty name or a missing reader gives -1, the translator's unknown-name value; otherwise
    // the reader's lookup result is returned as it is.
    if (name.empty() || reader_ == nullptr) {
        return -1;
    }
    return reader_->findResource(name);
}

StyleSheetMessageBox setStyleSheetMessageBoxForTesting(StyleSheetMessageBox box) {
    // The previous box is returned so a test can restore it afterwards.
    StyleSheetMessageBox previous = std::move(boxOverride());
    boxOverride() = std::move(box);
    return previous;
}

void setBuiltInStyleSheetForTesting(std::optional<std::string> bytes) {
    builtInOverride() = std::move(bytes);
}

void showStyleSheetParseError(const kelp::rux::rssl::ParseError& error) {
    showBox("Rssl parse error.\n" + error.message + "\nline   : " + std::to_string(error.line) +
            "\ncolumn : " + std::to_string(error.column) + "\n");
}

bool parseStyleSheet(kelp::io::InputStream& in, const QelReader* reader) {
    kelp::rux::StyleRuleRegistry& registry = kelp::rux::StyleRuleRegistry::instance();
    // The registry is cleared before every parse, so rules from an earlier sheet never mix with
    // this one.
    registry.clear();
    // The factory keeps only a pointer to this stack translator, so both must stay alive for the
    // whole parse.
    RuxQelStringImageIdTranslator translator(reader);
    kelp::rux::StyleSheetObjectFactory factory;
    factory.setImageIdTranslator(&translator);
    kelp::rux::rssl::ParseError error;
    try {
        if (kelp::rux::rssl::parse(factory, &error, in, registry)) {
            return true;
        }
    } catch (const kelp::io::IOException&) {
        // A sheet that cannot be read to its end is not loaded, like one that does not parse.
        error = {"Cannot read the style sheet.", 0, 0};
    } catch (const std::bad_alloc&) {
        // Read and memory failures have no place in the text, so they report line and column 0.
        error = {"Not enough memory to read the style sheet.", 0, 0};
    }
    // Also reached when parse returns false, with the error the parser filled in.
    showStyleSheetParseError(error);
    return false;
}

bool loadStyleSheetFile(const std::string& path, const QelReader* reader) {
    // An empty path returns false without a box, so loadUiStyleSheet goes straight on to the
    // built-in sheet.
    if (path.empty()) {
        return false;
    }
    kelp::io::FileInputStream in(path);
    // A file that cannot be opened shows its own box, and the caller still tries the built-in
    // sheet afterwards.
    if (!in.isOpen()) {
        showBox("Cannot open the rssl file. '" + path + "'");
        return false;
    }
    const bool loaded = parseStyleSheet(in, reader);
    in.close();
    return loaded;
}

bool loadStyleSheetResource(const QelReader* reader) {
    std::span<const std::uint8_t> bytes;
    // The test bytes are viewed in place, so the override string must stay unchanged until the
    // parse ends.
    if (builtInOverride()) {
        bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(builtInOverride()->data()),
            builtInOverride()->size());
    } else {
        bytes = kelp::core::findResource(kBuiltInStyleSheetType, kBuiltInStyleSheetName);
    }
    // A missing resource is silent here; loadUiStyleSheet then shows the general box.
    if (bytes.empty()) {
        return false;
    }
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    return parseStyleSheet(in, reader);
}

bool loadUiStyleSheet(const QelReader* reader, const std::string& path) {
    // Key bindings and the image loader are installed whether or not any sheet loads.
    kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
    kelp::rux::setImageLoader(std::make_shared<RuxQelImageLoader>(reader));
    if (loadStyleSheetFile(path, reader)) {
        return true;
    }
    if (loadStyleSheetResource(reader)) {
        return true;
    }
    // Reached only when both sources failed; a sheet that failed to parse has already shown its
    // own box before this one.
    showBox(kelp::MessageCatalog::translate(
        "Cannot load UI style sheet.\nVarious menus and windows will not work stable."));
    return false;
}

} // namespace nov

#pragma once

// Loads the player's built-in style sheet over a scenario whose resource table names the images
// the sheet uses, and keeps that scenario open while it lives.
#include "fixtures/qel5writer.h"
#include "fixtures/stylesheetfixtures.h"
#include "scenario/qelreader.h"
#include "support/scratchdir.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "ui/widgets/uiimages.h"

#include <memory>
#include <string>

namespace uitest {

class BuiltInSheet {
public:
    BuiltInSheet() {
        quaven::fixtures::ResourceTableBuilder table;
        quaven::fixtures::addBuiltInSheetImages(table);
        quaven::fixtures::Qel5Writer writer;
        writer.charChunk(932, 932, 932).res2(table).ends();
        const std::string path = writer.writeFile(dir.file("scenario.qel5"));
        reader = std::make_unique<nov::QelReader>();
        loaded = reader->read(path) && nov::loadUiStyleSheet(reader.get(), "");
    }
    ~BuiltInSheet() { kelp::rux::setImageLoader(nullptr); }

    quaven::test::ScratchDir dir;
    std::unique_ptr<nov::QelReader> reader;
    bool loaded = false;
};

} // namespace uitest

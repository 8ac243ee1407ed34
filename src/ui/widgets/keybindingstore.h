#pragma once

#include "enginecore/keycommandmaps.h"
#include "platform/util/appsettings.h"
#include "ui/widgets/keycommands.h"

namespace kelp::rux {

// The engine's view of the toolkit's key-command maps: additions go to the default map,
// matching uses the current map.
class RuxKeyCommandMaps : public nov::KeyCommandMaps {
public:
    void addCommand(const std::string& name) override;
    void addKeyStroke(const std::string& name, const kelp::core::KeyStroke& stroke) override;
    void registerKeyCommand(const std::string& name, const std::string& description) override;
    std::vector<std::string> findCommandsForKeyEvent(const nov::KeyCommandEvent& event) override;
};

// Writes every binding of the map as "bind0", "bind1", ... with the text
// <command name> ":" <stroke text> into the store (a key opened for writing), and removes the
// "bind<N>" values of higher indexes that an earlier save left, all as one change of the store.
// A map without bindings is written as the number value "nobindings" (1) instead.
// False when the store was not open or the write failed.
bool saveKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& map);
// Reads the bindings back: a map with every command of the defaults (without strokes) plus the
// stored bindings, read in order until the first missing or unreadable entry. An empty map when
// the store's key is not open, and (with a log line) when its values file cannot be read or
// yields no binding without having been saved with none.
KeyCommandMap loadKeyBindings(kelp::util::AppSettings& store, const KeyCommandMap& defaults);

} // namespace kelp::rux

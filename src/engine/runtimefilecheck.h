#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nov {

// The scenario's run-time files that are missing: each listed as the name as stored, " (",
// the path it was looked for at, and ")". A name that does not exist or names a directory is
// missing.
std::vector<std::string> findMissingRuntimeFiles(const std::vector<std::string>& names,
                                                 const std::string& scenarioDirectory);

// Asks the user what to do about missing run-time files: true to continue, false to abort.
using RuntimeFileCheckPrompt = std::function<bool(const std::vector<std::string>& missing)>;

// Shows the missing files in the run-time file checker window: false when the user chose
// "Abort" (also Enter, Escape and the close box), true otherwise (also when no dialog can be
// shown).
bool showRuntimeFileCheckPrompt(const std::vector<std::string>& missing);

// Replaces the prompt (tests answer without a box); an empty function restores the box.
// Returns the previous replacement.
RuntimeFileCheckPrompt setRuntimeFileCheckPromptForTesting(RuntimeFileCheckPrompt prompt);

} // namespace nov

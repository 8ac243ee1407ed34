#pragma once

namespace nov {

class ComponentHolder;

// The user settings of a player, in the order in which they are loaded and saved.
//
// wireUserSettingManager, before the components: the user setting manager with command 184,
// the scenario's "SettingItemAny" settings, the font table of "VirtualFontMappings" and the
// message speed record (the text areas and text layers are given both).
void wireUserSettingManager(ComponentHolder& holder);
// After the components: the player's own settings, each viewing its component: the screen's
// (NoChangeDisplayMode, FitScreenInFullscreenMode, ScreenMode, WindowResizable), the window's
// (UseGameController, HideMouseCursor), two per named sound class, UserMessageSpeed, one
// VirtualFontName_<name> per font mapping, VisualEffect, DefaultSaveLoadMethod and
// RightClickCommand.
void addBuiltInSettingItems(ComponentHolder& holder);
// Once every component is wired: reads every setting from the settings store (the scenario's
// forced status applied), then the stored key bindings, marks the settings as loaded and makes
// the scenario's "SettingItemRemap" settings.
void loadUserSettings(ComponentHolder& holder);
// At shutdown, only when the settings were loaded: writes the settings, then the key bindings.
// A write that fails is told to the user (level 2).
void saveUserSettings(ComponentHolder& holder);

} // namespace nov

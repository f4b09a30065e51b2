#pragma once

// The "Settings" window of the desktop (opened from the "Main" menu) and the two settings it puts
// into effect in the UI itself. The window edits the Game's settings record in place and applies
// each change at once to the part it concerns: the audio manager's master volume and mute, the UI
// scale, the maps' "Show names", the command history file. A checkbox writes the settings file at
// once; a slider when it is let go (not on every frame of a drag).
#include <string>
#include <vector>

namespace ROZUdeduz::UI {

// Whether the window is shown: render_settings in UIManager.h, beside the other windows' flags.

// The UI scale: a factor on every font size of every window (clamped to 1.0 .. 2.0). Needs the UI
// library's context; the dialogs placed at a fixed size grow with it.
void applyUiScale(double scale);
// The current UI scale (1.0 without a UI context).
float uiScale();

// The master volume (the mixer's 0 .. VOLUME_MAX) as the percent the slider shows, and back; every
// percent maps to its own volume and back to itself.
int volumePercent(int volume);
int volumeFromPercent(int percent);

// The maps' names default: sets the "Show names" of all three map views.
void applyMapNamesDefault(bool shown);

// The mention words as the "Settings" window's field shows them ("a, b"), and the field's text back
// as words (split at commas, trimmed, invalid and repeated words left out, at most MENTION_WORDS_MAX).
std::string joinWords(const std::vector<std::string>& words);
std::vector<std::string> splitWords(const std::string& text);

}  // namespace ROZUdeduz::UI

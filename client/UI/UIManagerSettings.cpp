// The desktop's "Settings" window (its item is in the "Main" menu, UIManager.cpp) and the settings
// the UI puts into effect itself.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "Settings/Settings.h"
#include "UI/DesktopState.h"
#include "UI/DesktopWindows.h"
#include "UI/SettingsWindow.h"
#include "UI/TextField.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

void applyUiScale(double scale) {
    if (!ImGui::GetCurrentContext()) return;
    if (!std::isfinite(scale)) scale = Settings::UI_SCALE_MIN;
    ImGui::GetStyle().FontScaleMain = static_cast<float>(std::clamp(scale, Settings::UI_SCALE_MIN, Settings::UI_SCALE_MAX));
}

float uiScale() { return ImGui::GetCurrentContext() ? ImGui::GetStyle().FontScaleMain : 1.0f; }

int volumePercent(int volume) {
    const int v = std::clamp(volume, Settings::VOLUME_MIN, Settings::VOLUME_MAX);
    return static_cast<int>(std::lround(100.0 * v / Settings::VOLUME_MAX));
}

int volumeFromPercent(int percent) {
    const int p = std::clamp(percent, 0, 100);
    return std::clamp(static_cast<int>(std::lround(p * static_cast<double>(Settings::VOLUME_MAX) / 100.0)), Settings::VOLUME_MIN,
                      Settings::VOLUME_MAX);
}

void applyMapNamesDefault(bool shown) { show_names_scene = show_names_system = show_names_map = shown; }

// The words field: the player's mention words, separated by commas.
std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(begin, end - begin);
        const std::size_t first = word.find_first_not_of(' ');
        const std::size_t last = word.find_last_not_of(' ');
        word = first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
        if (Settings::validMentionWord(word) && words.size() < Settings::MENTION_WORDS_MAX &&
            std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(std::move(word));
        }
        begin = end + 1;
    }
    return words;
}

namespace {

// The "Chat" part of the window; true when a setting changed.
bool renderChatSettings(Core::Game* game) {
    Settings::Settings& settings = game->settings();
    bool save = false;
    if (ImGui::Checkbox("Open chat.log at the first chat line", &settings.chat_open_on_chat)) {
        game->chat().log().setOpenOnFirstRow(settings.chat_open_on_chat);
        save = true;
    }
    tooltipIfHovered("Closing chat.log turns this off; opening it from the menu turns it on.");
    save |= ImGui::Checkbox("Times in chat.log", &settings.chat_times);
    save |= ImGui::Checkbox("Times in log.txt", &settings.transcript_times);
    if (ImGui::Checkbox("Server rows can be mentions", &settings.mention_server_rows)) {
        game->chat().setServerRowMentions(settings.mention_server_rows);
        save = true;
    }
    tooltipIfHovered("Besides chat, rows from the server (answers to commands) that name you are highlighted too.");

    // Edited as text; put into effect when the field is left.
    static std::string words;
    static bool editing = false;
    if (!editing) words = joinWords(settings.mention_words);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 14.0f);
    inputTextString("Mention words", "word, another word", words);
    editing = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        settings.mention_words = splitWords(words);
        game->chat().setWords(settings.mention_words);
        save = true;
    }
    tooltipIfHovered(
        "Chat lines holding your name or one of these words (separated by commas) are highlighted and, while the window is in the "
        "background, ask for your attention.");
    return save;
}

// The "Speech" part of the window; true when a setting changed. Each change is put into effect at once.
bool renderSpeechSettings(Core::Game* game, float sliderWidth) {
    Settings::SpeechSettings& speech = game->settings().speech;
    bool save = false;
    bool on = game->speechOn();
    if (ImGui::Checkbox("Speak aloud", &on)) {
        game->setSpeech(on, false);
        save = true;
    }
    tooltipIfHovered("Rows and changes of screen are spoken through speech-dispatcher (also F2, #speech on|off, --speech).");
    ImGui::SetNextItemWidth(sliderWidth);
    ImGui::SliderInt("Rate", &speech.rate, Settings::SPEECH_RATE_MIN, Settings::SPEECH_RATE_MAX, "%d", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        game->applySpeechSettings();
        save = true;
    }
    tooltipIfHovered("-100 the slowest, 0 the voice's own rate, 100 the fastest.");
    bool changed = ImGui::Checkbox("New rows interrupt", &speech.interrupt);
    tooltipIfHovered("Off: a new row waits until the one being spoken ends. A kick and a mention always interrupt.");
    // What is spoken, in two columns so that the window stays on the screen at any UI scale.
    ImGui::SeparatorText("Spoken");
    const float secondColumn = ImGui::GetCursorPosX() + ImGui::GetFontSize() * 13.0f;
    changed |= ImGui::Checkbox("Answers to commands", &speech.answers);
    ImGui::SameLine(secondColumn);
    changed |= ImGui::Checkbox("Chat", &speech.chat);
    changed |= ImGui::Checkbox("Other server rows", &speech.server);
    tooltipIfHovered("The welcome and what else the server says that is neither an answer nor chat.");
    ImGui::SameLine(secondColumn);
    changed |= ImGui::Checkbox("Problems", &speech.problems);
    tooltipIfHovered("The client's own rows that report a problem.");
    changed |= ImGui::Checkbox("The client's answers", &speech.local);
    tooltipIfHovered("The answers to the client's own commands (help, #speech, savelog...).");
    ImGui::SameLine(secondColumn);
    changed |= ImGui::Checkbox("Changes of screen", &speech.screens);
    tooltipIfHovered("Login, connecting, connected, disconnected, the reconnect countdown, an unknown server.");
    if (changed) game->applySpeechSettings();
    return save || changed;
}

}  // namespace

void UIManager::renderSettingsWindow(Core::Game* game) {
    placeDesktopWindow(Layout::Pane::Settings, "Settings", true);
    // Sized by its contents on every frame, so it fits at any UI scale.
    const bool visible = ImGui::Begin("Settings", &render_settings, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    observeDesktopWindow(Layout::Pane::Settings, true);
    if (!visible) {
        ImGui::End();
        return;
    }
    Settings::Settings& settings = game->settings();
    Core::AudioManager& audio = game->getAudioManager();
    const float sliderWidth = ImGui::GetFontSize() * 14.0f;
    bool save = false;

    // Two tabs, so that the window stays on the screen at any UI scale: "General" (what follows) and
    // "Chat". The tabs add nothing to the controls' IDs.
    bool chatTab = false;
    bool speechTab = false;
    if (ImGui::BeginTabBar("##SettingsTabs")) {
        if (ImGui::BeginTabItem("General", nullptr, ImGuiTabItemFlags_NoPushId)) ImGui::EndTabItem();
        if (ImGui::BeginTabItem("Chat", nullptr, ImGuiTabItemFlags_NoPushId)) {
            chatTab = true;
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Speech", nullptr, ImGuiTabItemFlags_NoPushId)) {
            speechTab = true;
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (chatTab || speechTab) {
        save = chatTab ? renderChatSettings(game) : renderSpeechSettings(game, sliderWidth);
        ImGui::End();
        if (save) game->saveSettings();
        return;
    }

    ImGui::SeparatorText("Sound");
    ImGui::SetNextItemWidth(sliderWidth);
    // Shown in percent; kept in the mixer's steps (0 .. VOLUME_MAX).
    int percent = volumePercent(settings.master_volume);
    if (ImGui::SliderInt("Master volume", &percent, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp)) {
        settings.master_volume = volumeFromPercent(percent);
        audio.setMasterVolumeSFX(settings.master_volume);
    }
    save |= ImGui::IsItemDeactivatedAfterEdit();
    tooltipIfHovered("The volume of every sound effect, 0 to 100 %.");
    // Said once, here, when there is no sound at all.
    if (!audio.isInitialized()) {
        // Wrapped: at a large scale in a small window the sentence is wider than the window.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("No sound: the audio device could not be opened.");
        ImGui::PopStyleColor();
    }
    if (ImGui::Checkbox("Mute", &settings.mute)) {
        audio.setMute(settings.mute);
        save = true;
    }

    ImGui::SeparatorText("Display");
    ImGui::SetNextItemWidth(sliderWidth);
    // Applied when the slider is let go: text that grows under the pointer would move the slider itself.
    ImGui::SliderScalar("UI scale", ImGuiDataType_Double, &settings.ui_scale, &Settings::UI_SCALE_MIN, &Settings::UI_SCALE_MAX, "%.2f",
                        ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        applyUiScale(settings.ui_scale);
        save = true;
    }
    tooltipIfHovered("The size of all text, 1.0 to 2.0.");
    if (ImGui::Checkbox("High contrast", &settings.high_contrast)) {
        Core::applyTheme(settings.high_contrast);
        save = true;
    }
    tooltipIfHovered("White on black, with yellow for what has the keyboard.");
    if (ImGui::Checkbox("Show names on the maps", &settings.map_names)) {
        applyMapNamesDefault(settings.map_names);
        save = true;
    }
    tooltipIfHovered("\"Show names\" of camera.exe, system_map.exe and universe_map.exe when the client starts (set for all three now).");

    ImGui::SeparatorText("Command line");
    const float lineStart = ImGui::GetCursorScreenPos().x;
    if (ImGui::Checkbox("Keep the command history", &settings.history_enabled)) {
        game->getMutableCommandLine().setHistoryEnabled(settings.history_enabled);
        save = true;
    }
    tooltipIfHovered("Lines sent in cmd.exe are kept per server and user name for Up, Down and Ctrl-R in later runs.");

    // Beside the history where the widest window the screen allows has room for both (the window
    // keeps its height at every UI scale), below it where not (a small window at a large scale,
    // which scrolls). The window is sized by its contents, so the limit is the screen's, not its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float widest = Layout::usableArea(currentScreen()).w - 2.0f * style.WindowPadding.x - style.ScrollbarSize;
    const float recordWidth = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Record sessions").x;
    if (ImGui::GetItemRectMax().x - lineStart + style.ItemSpacing.x + recordWidth <= widest) ImGui::SameLine();
    if (ImGui::Checkbox("Record sessions", &settings.record_sessions)) save = true;
    tooltipIfHovered(
        "From the next login on, what the server sends and the commands you send are kept in a .orbrec file under "
        "the state folder's recordings (never the password). Play one with orbitra --replay FILE.");

    ImGui::End();
    if (save) game->saveSettings();
}

}  // namespace ROZUdeduz::UI

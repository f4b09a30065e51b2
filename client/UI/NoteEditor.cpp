/*
 * A request only stores the system and raises a flag in one shared state; the next
 * renderNoteEditor call opens the modal, then draws it each frame until a button, Enter or Escape
 * closes it.
 */
#include "UI/NoteEditor.h"

#include <imgui.h>

#include "Core/Game.h"
#include "Maps/MapMemory.h"
#include "Maps/MapText.h"

namespace ROZUdeduz::UI {

namespace {

constexpr const char* TITLE = "note.txt";
constexpr std::size_t MAX_NAME_SHOWN = 64;

struct NoteEditor {
    std::string system;
    bool openNext = false;
    // The extra byte holds the terminating zero.
    char text[Maps::MapMemory::NOTE_MAX_BYTES + 1] = {};
};

NoteEditor& editor() {
    static NoteEditor state;
    return state;
}

}  // namespace

void requestNoteEditor(const std::string& system) {
    NoteEditor& e = editor();
    e.system = system;
    e.text[0] = '\0';
    e.openNext = true;
}

void renderNoteEditor(Core::Game* game) {
    NoteEditor& e = editor();
    // ImGui derives a popup's ID from the current ID stack, so OpenPopup must run here, beside
    // BeginPopupModal, not inside the requesting menu.
    if (e.openNext) {
        ImGui::OpenPopup(TITLE);
        e.openNext = false;
    }
    if (!ImGui::BeginPopupModal(TITLE, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const std::string title = "A note on " + std::string(Maps::prefixAtCharBoundary(Maps::displayName(e.system), MAX_NAME_SHOWN)) + ":";
    ImGui::TextUnformatted(title.c_str());
    // Focuses the field below, on the first frame only, so Tab can leave it.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 24.0f);
    const bool entered = ImGui::InputText("##note", e.text, sizeof e.text, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Keep") || entered) {
        // Empty text stores nothing, yet the window still closes.
        if (game && e.text[0] != '\0') game->navigation().note(e.system, e.text);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace ROZUdeduz::UI

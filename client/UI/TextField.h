#pragma once

// A text field of the UI library over a std::string, which grows as the player types.
#include <imgui.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace ROZUdeduz::UI {

// ImGui::InputTextWithHint over `text` (resized as the field needs); true when the text changed
// (with ImGuiInputTextFlags_EnterReturnsTrue in `flags`: when Enter was pressed).
inline bool inputTextString(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0) {
    const bool changed = ImGui::InputTextWithHint(
        label, hint, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
        [](ImGuiInputTextCallbackData* data) {
            auto* s = static_cast<std::string*>(data->UserData);
            s->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = s->data();
            return 0;
        },
        &text);
    text.resize(std::strlen(text.c_str()));  // the library ends a shorter text with a zero byte
    return changed;
}

}  // namespace ROZUdeduz::UI

namespace ROZUdeduz::UI {

// A filter field of a desktop window: Enter keeps the filter and hands the keyboard back to
// "cmd.exe" (see CommandField.h). True when the text changed.
bool filterField(const char* label, const char* hint, std::string& text);

}  // namespace ROZUdeduz::UI

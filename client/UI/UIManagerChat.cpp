// "chat.log": the session's chat rows alone, each with its time and sender, with a filter; the
// number of rows not yet read in its title while it is not the window being read. Rows that name
// the player are highlighted. Texts from the server are drawn unformatted, never used as a format.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "UI/MentionStyle.h"
#include "UI/TextField.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

std::string chatWindowTitle(std::size_t unread) {
    return unread > 0 ? "chat.log (" + std::to_string(unread) + ")###chat.log" : std::string("chat.log###chat.log");
}

void UIManager::renderChatWindow(Core::Game* game) {
    Chat::ChatLog& log = game->chat().log();
    const std::string title = chatWindowTitle(log.unread());
    // Above the right end of "cmd.exe", where the layout puts it for the window's size.
    placeDesktopWindow(Layout::Pane::Chat, title.c_str());
    const bool wasOpen = render_chat;
    // Opening (by itself, at a chat line) never takes the keyboard from the command field.
    const bool shown = ImGui::Begin(title.c_str(), &render_chat, ImGuiWindowFlags_NoFocusOnAppearing);
    observeDesktopWindow(Layout::Pane::Chat);
    if (wasOpen && !render_chat) chatWindowClosedByPlayer(game);
    // It opens in front of the other windows, though without the keyboard.
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (!shown) {
        tooltipIfHovered("Chat of this session.");
        ImGui::End();
        return;
    }
    // Rows are read while this window has the focus and the client's window is in front.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && game->windowFocused()) log.markRead();

    static std::string filter;
    pushFont(game->font_description);
    ImGui::SetNextItemWidth(-FLT_MIN);
    filterField("##Filter", "Filter", filter);

    const bool showTimes = game->settings().chat_times;
    if (ImGui::BeginChild("chat rows", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders)) {
        const auto& rows = log.rows();
        std::string line;
        for (std::size_t index : log.filtered(filter)) {
            const Chat::ChatRow& row = rows[index];
            line.clear();
            if (showTimes) line += Console::clockTime(row.time) + ' ';
            line += row.sender;
            line += ": ";
            line += row.text;
            if (row.mention) {
                mentionTextWrapped(line);
            } else {
                // Others' lines in the colour "log.txt" gives chat, the player's own in the plain text colour.
                const ImVec4* colours = ImGui::GetStyle().Colors;
                ImGui::PushStyleColor(ImGuiCol_Text, row.own ? colours[ImGuiCol_Text] : colours[ImGuiCol_DragDropTarget]);
                ImGui::PushTextWrapPos(0.0f);
                visibleText(line);
                ImGui::PopTextWrapPos();
                ImGui::PopStyleColor();
            }
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::End();
}

// Closing the window tells the client not to open it by itself again (opening it from the menu
// undoes that).
void UIManager::chatWindowClosedByPlayer(Core::Game* game) {
    game->settings().chat_open_on_chat = false;
    game->chat().log().setOpenOnFirstRow(false);
    game->saveSettings();
}

void UIManager::chatWindowOpenedByPlayer(Core::Game* game) {
    game->settings().chat_open_on_chat = true;
    game->chat().log().setOpenOnFirstRow(true);
    game->saveSettings();
}

}  // namespace ROZUdeduz::UI

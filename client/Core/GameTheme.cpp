// The client's flat dark slate theme with a blue accent.
#include <imgui.h>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

// Writes absolute values straight into the current ImGui context's style, so a context must exist.
// A size scaled earlier with ScaleAllSizes goes back to the plain number given here. It is also
// the way back from high contrast: the two sizes that theme raises, FrameBorderSize to 1 and
// WindowBorderSize to 2, return to 0 and 1 because both are set here. A size newly changed in
// SetupHighContrastStyle needs its normal value in this function too.
void SetupImGuiStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.Alpha = 1.0f;
    // Multiplies the alpha of whatever is drawn between BeginDisabled and EndDisabled.
    // TextDisabled already has an alpha of about 0.5, so such text inside a disabled block ends at
    // about 0.25.
    style.DisabledAlpha = 0.5f;
    style.WindowPadding = ImVec2(8.0f, 8.0f);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 1.0f;
    style.WindowMinSize = ImVec2(32.0f, 32.0f);
    style.WindowTitleAlign = ImVec2(0.0f, 0.5f);
    style.WindowMenuButtonPosition = ImGuiDir_Left;
    style.ChildRounding = 0.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupRounding = 0.0f;
    style.PopupBorderSize = 1.0f;
    style.FramePadding = ImVec2(4.0f, 3.0f);
    style.FrameRounding = 0.0f;
    // With no border, a field or button stands out by its fill alone, so FrameBg and Button must
    // differ visibly from WindowBg.
    style.FrameBorderSize = 0.0f;
    style.ItemSpacing = ImVec2(8.0f, 4.0f);
    style.ItemInnerSpacing = ImVec2(4.0f, 4.0f);
    style.CellPadding = ImVec2(4.0f, 2.0f);
    style.IndentSpacing = 21.0f;
    style.ColumnsMinSpacing = 6.0f;
    style.ScrollbarSize = 14.0f;
    style.ScrollbarRounding = 0.0f;
    style.GrabMinSize = 10.0f;
    style.GrabRounding = 0.0f;
    style.TabRounding = 0.0f;
    style.TabBorderSize = 0.0f;
    style.ColorButtonPosition = ImGuiDir_Left;
    style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    style.SelectableTextAlign = ImVec2(0.0f, 0.0f);

    // Red, green, blue and alpha, each from 0 to 1. The blue accent 0.3098, 0.6235, 0.9333 is 79,
    // 159, 238 in bytes; it is repeated as a literal below, so changing the accent means changing
    // each copy.
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = ImVec4(0.83137256f, 0.84705883f, 0.8784314f, 1.0f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.83137256f, 0.84705883f, 0.8784314f, 0.5019608f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.17254902f, 0.19215687f, 0.23529412f, 1.0f);
    // Black at low alpha darkens what lies beneath instead of replacing it: over WindowBg, red
    // goes from 0.173 to 0.173 * (1 - 0.159), about 0.145. A child nested in another child is
    // darker again.
    colors[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.15879828f);
    colors[ImGuiCol_PopupBg] = ImVec4(0.17254902f, 0.19215687f, 0.23529412f, 1.0f);
    colors[ImGuiCol_Border] = ImVec4(0.20392157f, 0.23137255f, 0.28235295f, 1.0f);
    colors[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 0.5019608f);
    // Hovering shows the accent at a quarter of its strength and pressing shows it in full;
    // headers follow the same steps.
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    // The three title colours are equal, so the title bar's fill does not show which window has
    // the focus.
    colors[ImGuiCol_TitleBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    colors[ImGuiCol_TitleBgCollapsed] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    colors[ImGuiCol_MenuBarBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    // Alpha 0 leaves the track invisible, with only the grab drawn over the window.
    colors[ImGuiCol_ScrollbarBg] = ImVec4(0.019607844f, 0.019607844f, 0.019607844f, 0.0f);
    colors[ImGuiCol_ScrollbarGrab] = ImVec4(0.53333336f, 0.53333336f, 0.53333336f, 1.0f);
    colors[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.33333334f, 0.33333334f, 0.33333334f, 1.0f);
    colors[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_SliderGrab] = ImVec4(0.23921569f, 0.52156866f, 0.8784314f, 1.0f);
    colors[ImGuiCol_SliderGrabActive] = ImVec4(0.25882354f, 0.5882353f, 0.98039216f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.15294118f, 0.17254902f, 0.21176471f, 0.5019608f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.15294118f, 0.17254902f, 0.21176471f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_Header] = ImVec4(0.15294118f, 0.17254902f, 0.21176471f, 1.0f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_Separator] = ImVec4(0.42745098f, 0.42745098f, 0.49803922f, 0.5f);
    colors[ImGuiCol_SeparatorHovered] = ImVec4(0.09803922f, 0.4f, 0.7490196f, 0.78f);
    colors[ImGuiCol_SeparatorActive] = ImVec4(0.09803922f, 0.4f, 0.7490196f, 1.0f);
    colors[ImGuiCol_ResizeGrip] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    colors[ImGuiCol_ResizeGripHovered] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f);
    colors[ImGuiCol_ResizeGripActive] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_Tab] = ImVec4(0.15294118f, 0.17254902f, 0.21176471f, 1.0f);
    colors[ImGuiCol_TabHovered] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f);
    colors[ImGuiCol_TabSelected] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_TabDimmed] = ImVec4(0.15294118f, 0.17254902f, 0.21176471f, 1.0f);
    // Same as TabSelected, so the chosen tab keeps its accent when its window loses the focus.
    colors[ImGuiCol_TabDimmedSelected] = ImVec4(0.30980393f, 0.62352943f, 0.93333334f, 1.0f);
    colors[ImGuiCol_PlotLines] = ImVec4(0.60784316f, 0.60784316f, 0.60784316f, 1.0f);
    colors[ImGuiCol_PlotLinesHovered] = ImVec4(1.0f, 0.42745098f, 0.34901962f, 1.0f);
    colors[ImGuiCol_PlotHistogram] = ImVec4(0.8980392f, 0.69803923f, 0.0f, 1.0f);
    colors[ImGuiCol_PlotHistogramHovered] = ImVec4(1.0f, 0.6f, 0.0f, 1.0f);
    colors[ImGuiCol_TableHeaderBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 1.0f);
    colors[ImGuiCol_TableBorderStrong] = ImVec4(0.20392157f, 0.23137255f, 0.28235295f, 1.0f);
    colors[ImGuiCol_TableBorderLight] = ImVec4(0.20392157f, 0.23137255f, 0.28235295f, 0.5021459f);
    colors[ImGuiCol_TableRowBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    // White at about 4 percent lifts every other row slightly, from 0.173 to about 0.205 in red
    // over WindowBg. It shows only in tables that ask for row backgrounds.
    colors[ImGuiCol_TableRowBgAlt] = ImVec4(1.0f, 1.0f, 1.0f, 0.03862661f);
    colors[ImGuiCol_TextSelectedBg] = ImVec4(0.20392157f, 0.23137255f, 0.28235295f, 1.0f);
    colors[ImGuiCol_DragDropTarget] = ImVec4(1.0f, 1.0f, 0.0f, 0.9f);
    colors[ImGuiCol_NavCursor] = ImVec4(0.25882354f, 0.5882353f, 0.9764706f, 1.0f);
    colors[ImGuiCol_NavWindowingHighlight] = ImVec4(0.20392157f, 0.23137255f, 0.28235295f, 0.7529412f);
    colors[ImGuiCol_NavWindowingDimBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 0.7529412f);
    colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.105882354f, 0.11372549f, 0.13725491f, 0.7529412f);
}

// The high-contrast theme: the same shapes, white text on black, yellow for what has the keyboard
// or the pointer, and a border around every field and button.
void SetupHighContrastStyle() {
    // Must come first: it sets the shared shapes, and run later it would overwrite the borders and
    // colours chosen below.
    SetupImGuiStyle();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 2.0f;
    const ImVec4 black(0.0f, 0.0f, 0.0f, 1.0f);
    const ImVec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    const ImVec4 yellow(1.0f, 0.9f, 0.0f, 1.0f);
    const ImVec4 darkYellow(0.45f, 0.4f, 0.0f, 1.0f);
    const ImVec4 cyan(0.0f, 1.0f, 1.0f, 1.0f);
    ImVec4* c = style.Colors;
    // White is the starting value, so text, separators, scrollbar grabs and table borders need no
    // line of their own. The steps after this rely on running later, since the last write to a
    // colour wins.
    for (int i = 0; i < ImGuiCol_COUNT; ++i) c[i] = white;
    for (ImGuiCol bg : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_TitleBg,
                        ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg, ImGuiCol_ScrollbarBg, ImGuiCol_Button, ImGuiCol_Header, ImGuiCol_Tab,
                        ImGuiCol_TabDimmed, ImGuiCol_TableHeaderBg, ImGuiCol_TableRowBg, ImGuiCol_TableRowBgAlt})
        c[bg] = black;
    // The dark yellow keeps white text readable on top, with a contrast ratio of about 5.8 to 1;
    // the bright yellow would give only about 1.3 to 1.
    for (ImGuiCol hot : {ImGuiCol_FrameBgHovered, ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_TabHovered}) c[hot] = darkYellow;
    for (ImGuiCol on : {ImGuiCol_FrameBgActive, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_TitleBgActive, ImGuiCol_TabSelected,
                        ImGuiCol_NavCursor, ImGuiCol_DragDropTarget})
        c[on] = darkYellow;
    // Replaces the dark yellow from the loop above, as the later lines for NavCursor and
    // DragDropTarget do. Blue sets the focused window's title apart from the black ones.
    c[ImGuiCol_TitleBgActive] = ImVec4(0.2f, 0.2f, 0.6f, 1.0f);
    c[ImGuiCol_Border] = white;
    // Has to be cleared after the white fill, or bordered items would get a second white outline,
    // offset by a pixel.
    c[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.7f, 0.7f, 0.7f, 1.0f);
    c[ImGuiCol_TextSelectedBg] = ImVec4(0.0f, 0.3f, 0.8f, 1.0f);
    c[ImGuiCol_CheckMark] = yellow;
    c[ImGuiCol_SliderGrab] = yellow;
    c[ImGuiCol_SliderGrabActive] = yellow;
    c[ImGuiCol_NavCursor] = yellow;
    c[ImGuiCol_PlotLines] = cyan;
    c[ImGuiCol_PlotLinesHovered] = ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
    c[ImGuiCol_PlotHistogram] = ImVec4(1.0f, 0.6f, 0.2f, 1.0f);
    c[ImGuiCol_DragDropTarget] = cyan;
    // Needs an alpha below 1, because the layer covers everything behind a modal window: at 0.7,
    // white behind it still shows as 0.3 grey.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.7f);
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.7f);
    c[ImGuiCol_NavWindowingHighlight] = yellow;
}

// Without an ImGui context it returns and remembers nothing, so the choice must be applied again
// once a context exists. Call it outside any PushStyleColor or PushStyleVar pair, since the
// matching pop would put back the value from before the change.
void applyTheme(bool highContrast) {
    if (!ImGui::GetCurrentContext()) return;
    if (highContrast) {
        SetupHighContrastStyle();
    } else {
        SetupImGuiStyle();
    }
}

}  // namespace ROZUdeduz::Core

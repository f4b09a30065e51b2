/*
 * Checks the sizes and colours that SetupImGuiStyle gives Dear ImGui, the colours it leaves as
 * they were, and that calling it again alters nothing. ImGui keeps its style inside the current
 * context, so the fixture creates a context, applies the style to it and destroys it after the
 * test. The tests read the result through style(), and single colours go through expectColor.
 * Comparisons are exact, so a changed theme value needs the same float literal here. Many literals
 * are byte values divided by 255: 0.30980393 is 79 / 255.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "Core/Game.h"

namespace {

// A new context for each test starts from ImGui's default style, so nothing carries over from one
// test to the next.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        // Needs the context made just before: without a current one ImGui has no style to write
        // to.
        ROZUdeduz::Core::SetupImGuiStyle();
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // A reference into the current context, not a copy. It shows later changes and is dead once
    // TearDown has run; a test that needs the old state has to copy it.
    const ImGuiStyle& style() { return ImGui::GetStyle(); }
};

// Checks each channel on its own, so a failure tells which one is off, and the name tells which
// palette entry. There is no tolerance, so a value rounded to fewer digits fails.
void expectColor(const ImVec4& c, float r, float g, float b, float a, const char* name) {
    EXPECT_EQ(c.x, r) << name;
    EXPECT_EQ(c.y, g) << name;
    EXPECT_EQ(c.z, b) << name;
    EXPECT_EQ(c.w, a) << name;
}

TEST_F(ThemeTest, SizesAndNoRounding) {
    const ImGuiStyle& s = style();
    EXPECT_EQ(s.Alpha, 1.0f);
    // ImGui multiplies this into Alpha for disabled items, so they are drawn at 1.0 * 0.5, half as
    // opaque as the rest.
    EXPECT_EQ(s.DisabledAlpha, 0.5f);
    EXPECT_EQ(s.WindowPadding.x, 8.0f);
    EXPECT_EQ(s.WindowPadding.y, 8.0f);
    EXPECT_EQ(s.WindowBorderSize, 1.0f);
    EXPECT_EQ(s.WindowMinSize.x, 32.0f);
    // Alignments run from 0 (left or top) to 1 (right or bottom): titles sit at the left and are
    // centred vertically, while 0.5 on both axes below centres button captions.
    EXPECT_EQ(s.WindowTitleAlign.x, 0.0f);
    EXPECT_EQ(s.WindowTitleAlign.y, 0.5f);
    EXPECT_EQ(s.WindowMenuButtonPosition, ImGuiDir_Left);
    EXPECT_EQ(s.ChildBorderSize, 1.0f);
    EXPECT_EQ(s.PopupBorderSize, 1.0f);
    EXPECT_EQ(s.FramePadding.x, 4.0f);
    EXPECT_EQ(s.FramePadding.y, 3.0f);
    EXPECT_EQ(s.FrameBorderSize, 0.0f);
    EXPECT_EQ(s.ItemSpacing.x, 8.0f);
    EXPECT_EQ(s.ItemSpacing.y, 4.0f);
    EXPECT_EQ(s.ItemInnerSpacing.x, 4.0f);
    EXPECT_EQ(s.CellPadding.x, 4.0f);
    EXPECT_EQ(s.CellPadding.y, 2.0f);
    EXPECT_EQ(s.IndentSpacing, 21.0f);
    EXPECT_EQ(s.ColumnsMinSpacing, 6.0f);
    EXPECT_EQ(s.ScrollbarSize, 14.0f);
    EXPECT_EQ(s.GrabMinSize, 10.0f);
    EXPECT_EQ(s.TabBorderSize, 0.0f);
    EXPECT_EQ(s.ColorButtonPosition, ImGuiDir_Left);
    EXPECT_EQ(s.ButtonTextAlign.x, 0.5f);
    EXPECT_EQ(s.ButtonTextAlign.y, 0.5f);
    EXPECT_EQ(s.SelectableTextAlign.x, 0.0f);
    // A radius of zero gives square corners. The failure message does not say which of these radii
    // was wrong, only its value.
    for (float rounding :
         {s.WindowRounding, s.ChildRounding, s.PopupRounding, s.FrameRounding, s.ScrollbarRounding, s.GrabRounding, s.TabRounding}) {
        EXPECT_EQ(rounding, 0.0f);
    }
}

TEST_F(ThemeTest, PaletteByName) {
    const ImVec4* c = style().Colors;
    // Text and backgrounds.
    expectColor(c[ImGuiCol_Text], 0.83137256f, 0.84705883f, 0.8784314f, 1.0f, "Text");
    // The same colour as Text with alpha 128 / 255, about half, so disabled text fades towards
    // whatever lies behind it.
    expectColor(c[ImGuiCol_TextDisabled], 0.83137256f, 0.84705883f, 0.8784314f, 0.5019608f, "TextDisabled");
    expectColor(c[ImGuiCol_WindowBg], 0.17254902f, 0.19215687f, 0.23529412f, 1.0f, "WindowBg");
    // Black at low opacity darkens the window behind a child instead of replacing its colour: the
    // red of WindowBg goes from 0.1725 to 0.1725 * (1 - 0.1588), about 0.145.
    expectColor(c[ImGuiCol_ChildBg], 0.0f, 0.0f, 0.0f, 0.15879828f, "ChildBg");
    expectColor(c[ImGuiCol_PopupBg], 0.17254902f, 0.19215687f, 0.23529412f, 1.0f, "PopupBg");
    expectColor(c[ImGuiCol_Border], 0.20392157f, 0.23137255f, 0.28235295f, 1.0f, "Border");
    // With zero alpha nothing is visible, so borders have no shadow.
    expectColor(c[ImGuiCol_BorderShadow], 0, 0, 0, 0, "BorderShadow");
    // Frames, title bars, menu bar.
    expectColor(c[ImGuiCol_FrameBg], 0.105882354f, 0.11372549f, 0.13725491f, 0.5019608f, "FrameBg");
    expectColor(c[ImGuiCol_FrameBgHovered], 0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f, "FrameBgHovered");
    expectColor(c[ImGuiCol_FrameBgActive], 0.30980393f, 0.62352943f, 0.93333334f, 1.0f, "FrameBgActive");
    for (ImGuiCol col : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg, ImGuiCol_ResizeGrip,
                         ImGuiCol_TableHeaderBg}) {
        // The entry's name comes from ImGui, so a failure in the loop still tells which of the
        // entries is wrong.
        expectColor(c[col], 0.105882354f, 0.11372549f, 0.13725491f, 1.0f, ImGui::GetStyleColorName(col));
    }
    // Scroll bars, check mark, sliders.
    expectColor(c[ImGuiCol_ScrollbarBg], 0.019607844f, 0.019607844f, 0.019607844f, 0.0f, "ScrollbarBg");
    expectColor(c[ImGuiCol_ScrollbarGrab], 0.53333336f, 0.53333336f, 0.53333336f, 1.0f, "ScrollbarGrab");
    // The grab gets darker under the mouse, 0.33 against 0.53 at rest, and lighter than both while
    // dragged, 0.6.
    expectColor(c[ImGuiCol_ScrollbarGrabHovered], 0.33333334f, 0.33333334f, 0.33333334f, 1.0f, "ScrollbarGrabHovered");
    expectColor(c[ImGuiCol_ScrollbarGrabActive], 0.6f, 0.6f, 0.6f, 1.0f, "ScrollbarGrabActive");
    expectColor(c[ImGuiCol_SliderGrab], 0.23921569f, 0.52156866f, 0.8784314f, 1.0f, "SliderGrab");
    expectColor(c[ImGuiCol_SliderGrabActive], 0.25882354f, 0.5882353f, 0.98039216f, 1.0f, "SliderGrabActive");
    // Accent blue at full opacity where active or selected, a quarter where hovered.
    for (ImGuiCol col : {ImGuiCol_CheckMark, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_ResizeGripActive, ImGuiCol_TabSelected,
                         ImGuiCol_TabDimmedSelected}) {
        expectColor(c[col], 0.30980393f, 0.62352943f, 0.93333334f, 1.0f, ImGui::GetStyleColorName(col));
    }
    for (ImGuiCol col : {ImGuiCol_HeaderHovered, ImGuiCol_ResizeGripHovered, ImGuiCol_TabHovered}) {
        expectColor(c[col], 0.30980393f, 0.62352943f, 0.93333334f, 0.2509804f, ImGui::GetStyleColorName(col));
    }
    // Buttons, headers, tabs.
    expectColor(c[ImGuiCol_Button], 0.15294118f, 0.17254902f, 0.21176471f, 0.5019608f, "Button");
    // Same colour as Button at rest, but opaque: hovering a button changes its opacity and not its
    // hue.
    for (ImGuiCol col : {ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_Tab, ImGuiCol_TabDimmed}) {
        expectColor(c[col], 0.15294118f, 0.17254902f, 0.21176471f, 1.0f, ImGui::GetStyleColorName(col));
    }
    expectColor(c[ImGuiCol_Separator], 0.42745098f, 0.42745098f, 0.49803922f, 0.5f, "Separator");
    expectColor(c[ImGuiCol_SeparatorHovered], 0.09803922f, 0.4f, 0.7490196f, 0.78f, "SeparatorHovered");
    expectColor(c[ImGuiCol_SeparatorActive], 0.09803922f, 0.4f, 0.7490196f, 1.0f, "SeparatorActive");
    // Plots, tables, selection, navigation.
    expectColor(c[ImGuiCol_PlotLines], 0.60784316f, 0.60784316f, 0.60784316f, 1.0f, "PlotLines");
    expectColor(c[ImGuiCol_PlotLinesHovered], 1.0f, 0.42745098f, 0.34901962f, 1.0f, "PlotLinesHovered");
    expectColor(c[ImGuiCol_PlotHistogram], 0.8980392f, 0.69803923f, 0.0f, 1.0f, "PlotHistogram");
    expectColor(c[ImGuiCol_PlotHistogramHovered], 1.0f, 0.6f, 0.0f, 1.0f, "PlotHistogramHovered");
    expectColor(c[ImGuiCol_TableBorderStrong], 0.20392157f, 0.23137255f, 0.28235295f, 1.0f, "TableBorderStrong");
    expectColor(c[ImGuiCol_TableBorderLight], 0.20392157f, 0.23137255f, 0.28235295f, 0.5021459f, "TableBorderLight");
    expectColor(c[ImGuiCol_TableRowBg], 0, 0, 0, 0, "TableRowBg");
    // Since TableRowBg is fully transparent, only alternate rows are tinted. White at this opacity
    // lifts the red of WindowBg from 0.1725 to about 0.2045.
    expectColor(c[ImGuiCol_TableRowBgAlt], 1.0f, 1.0f, 1.0f, 0.03862661f, "TableRowBgAlt");
    expectColor(c[ImGuiCol_TextSelectedBg], 0.20392157f, 0.23137255f, 0.28235295f, 1.0f, "TextSelectedBg");
    expectColor(c[ImGuiCol_DragDropTarget], 1.0f, 1.0f, 0.0f, 0.9f, "DragDropTarget");
    expectColor(c[ImGuiCol_NavCursor], 0.25882354f, 0.5882353f, 0.9764706f, 1.0f, "NavCursor");
    expectColor(c[ImGuiCol_NavWindowingHighlight], 0.20392157f, 0.23137255f, 0.28235295f, 0.7529412f, "NavWindowingHighlight");
    // About three quarters opaque (192 / 255), so what lies behind stays faintly visible.
    expectColor(c[ImGuiCol_NavWindowingDimBg], 0.105882354f, 0.11372549f, 0.13725491f, 0.7529412f, "NavWindowingDimBg");
    expectColor(c[ImGuiCol_ModalWindowDimBg], 0.105882354f, 0.11372549f, 0.13725491f, 0.7529412f, "ModalWindowDimBg");
}

TEST_F(ThemeTest, UnassignedColoursKeepTheDarkPreset) {
    ImGuiStyle dark;
    // Given a style of its own, the preset fills that one and leaves the context's style, the one
    // under test, untouched. Reading the expected values from it spares the test literals that
    // would go stale if the library changed its preset.
    ImGui::StyleColorsDark(&dark);
    for (ImGuiCol col : {ImGuiCol_InputTextCursor, ImGuiCol_TabSelectedOverline, ImGuiCol_TabDimmedSelectedOverline, ImGuiCol_TextLink,
                         ImGuiCol_TreeLines}) {
        const ImVec4& d = dark.Colors[col];
        expectColor(style().Colors[col], d.x, d.y, d.z, d.w, ImGui::GetStyleColorName(col));
    }
}

TEST_F(ThemeTest, RunningTwiceGivesTheSameStyle) {
    // Has to be a copy: a reference would follow the second call and be compared with itself.
    ImGuiStyle first = style();
    ROZUdeduz::Core::SetupImGuiStyle();
    // Compares the whole colour array byte by byte, including entries no test names. A set-up that
    // scaled or blended the values already there, instead of assigning fixed ones, would drift on
    // the second call and fail here.
    EXPECT_EQ(0, memcmp(first.Colors, style().Colors, sizeof(first.Colors)));
    EXPECT_EQ(first.WindowPadding.x, style().WindowPadding.x);
}

}  // namespace

// A minimal login window of the same UI library: SDL3 renderer, poll, one frame per 16 ms.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <cstdio>
#include <ctime>
// Redraws the login form continuously, whether or not input arrives, until a quit event ends the
// loop. Each pass feeds queued events to ImGui, rebuilds the form, draws and presents it, then
// sleeps out the remaining time.
int main() {
    if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
    SDL_Window* w = SDL_CreateWindow("Reference", 1280, 720, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    ImGui::CreateContext();
    // With no ini file name, ImGui neither loads nor saves window settings, so runs don't affect
    // each other.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL3_InitForSDLRenderer(w, r);
    ImGui_ImplSDLRenderer3_Init(r);
    static char user[64] = "", pass[64] = "";
    for (bool run = true; run;) {
        const Uint64 start = SDL_GetTicks();
        for (SDL_Event e; SDL_PollEvent(&e);) {
            ImGui_ImplSDL3_ProcessEvent(&e);
            if (e.type == SDL_EVENT_QUIT) run = false;
        }
        // Both backends go before ImGui::NewFrame, which uses the display size and timing that the
        // SDL3 one sets.
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(380, 270));
        ImGui::SetNextWindowSize(ImVec2(500, 180));
        ImGui::Begin("Login", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
        ImGui::InputText("Username", user, sizeof user);
        ImGui::InputText("Password", pass, sizeof pass, ImGuiInputTextFlags_Password);
        ImGui::Button("Login");
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), r);
        SDL_RenderPresent(r);
        static bool first = true;
        if (first) {  // the wall-clock time of the first present, as the client's trace prints it
            first = false;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("first frame shown at %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            // Piped stdout is usually block-buffered; without the flush a reader could wait until
            // exit for this line.
            std::fflush(stdout);
        }
        const Uint64 spent = SDL_GetTicks() - start;
        // 5 ms of work leaves an 11 ms delay; at 16 or more, the unsigned subtraction must not
        // run, as it could wrap.
        if (spent < 16) SDL_Delay(static_cast<Uint32>(16 - spent));
    }
}

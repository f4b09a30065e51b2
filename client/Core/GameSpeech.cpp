// Speaking aloud: the command log's rows, the changes of screen and #speak texts go to the voice
// (speech-dispatcher) by the player's speech settings. What is said and how is SpeechRules' and
// ScreenAnnouncer's; the voice is SpeechOutput's. Keys: F2 speech on/off, F3 stop speaking, F4 the
// last row again, F5 the rows before it one by one, F6 the character's place and experience, F7 the
// sites of the current system.
#include <imgui.h>

#include <string>

#include "Core/Game.h"
#include "Speech/ReadBackText.h"

namespace ROZUdeduz::Core {

namespace {

Speech::Preferences preferencesOf(const Settings::SpeechSettings& s) {
    Speech::Preferences p;
    p.enabled = s.enabled;
    p.rate = s.rate;
    p.interrupt = s.interrupt;
    p.speak_answers = s.answers;
    p.speak_chat = s.chat;
    p.speak_server = s.server;
    p.speak_problems = s.problems;
    p.speak_local = s.local;
    p.speak_screens = s.screens;
    return p;
}

Speech::Screen screenOf(ClientGameState state) {
    switch (state) {
        case MAIN_MENU: return Speech::Screen::Login;
        case CONNECTING: return Speech::Screen::Connecting;
        case IN_LOBBY:
        case LOADING_MAP:
        case IN_GAME: return Speech::Screen::Desktop;
        case DISCONNECTED: return Speech::Screen::Disconnected;
        default: return Speech::Screen::Other;
    }
}

}  // namespace

void Game::setSpeech(bool on, bool keep) {
    settings_.speech.enabled = on;
    applySpeechSettings();
    if (keep) saveSettings();
}

void Game::applySpeechSettings() {
    speechRules_.setPreferences(preferencesOf(settings_.speech));
    if (settings_.speech.enabled) {
        speechOutput_.open(settings_.speech.rate);
    } else {
        speechOutput_.close();
    }
}

void Game::speak(const std::string& text) {
    const std::string said = Speech::speakableText(text);
    if (settings_.speech.enabled && !said.empty()) speechOutput_.say(said, settings_.speech.interrupt, false);
}

void Game::stopSpeech() { speechOutput_.stop(); }

void Game::speechRow(const std::string& command, const std::string& output, bool chat, bool mention) {
    speechRules_.row(command, output, chat, mention);
}

void Game::readBack(ReadBackItem item) {
    if (!settings_.speech.enabled) return;
    std::optional<std::string> text;
    switch (item) {
        case ReadBackItem::LastRow: text = readBack_.last(speechRules_); break;
        case ReadBackItem::PreviousRow: text = readBack_.previous(speechRules_); break;
        case ReadBackItem::Character: {
            Speech::CharacterFacts facts{myPlayer.name, myPlayer.system, myPlayer.proximity, {}};
            for (const ExperienceCounter& counter : EXPERIENCE_COUNTERS)
                facts.experience.emplace_back(counter.spoken, myPlayer.*counter.field);
            text = Speech::characterSentence(facts);
            break;
        }
        case ReadBackItem::Sites: {
            std::vector<std::string> sites;
            for (const Network::SiteSystemData& site : current_system.sites) sites.push_back(site.name);
            text = Speech::sitesSentence(myPlayer.system, sites);
            break;
        }
    }
    // Read back at once: it interrupts what is being said and is not a new row.
    if (text) speechOutput_.say(Speech::speakableText(*text), true, false);
}

void Game::handleSpeechKeys() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return;
    if (ImGui::IsKeyPressed(ImGuiKey_F2, false)) {
        const bool on = !settings_.speech.enabled;
        setSpeech(on);
        commandLine_.addLogEntry("Speech", on ? "Speech is on." : "Speech is off.");
    }
    if (ImGui::IsKeyPressed(ImGuiKey_F3, false)) stopSpeech();
    if (ImGui::IsKeyPressed(ImGuiKey_F4, false)) readBack(ReadBackItem::LastRow);
    if (ImGui::IsKeyPressed(ImGuiKey_F5, false)) readBack(ReadBackItem::PreviousRow);
    if (ImGui::IsKeyPressed(ImGuiKey_F6, false)) readBack(ReadBackItem::Character);
    if (ImGui::IsKeyPressed(ImGuiKey_F7, false)) readBack(ReadBackItem::Sites);
}

// Once per frame, after the state's update and the reconnect series (so a kick and a new countdown
// are known): the changes of screen are added after the rows of this frame, then everything goes to
// the voice in order. Runs whether or not the window has the focus.
void Game::updateSpeech() {
    for (const std::string& report : speechOutput_.takeReports()) commandLine_.addLogEntry("Speech", report);

    Speech::ShownScreen shown;
    shown.screen = screenOf(client_current_game_state_);
    shown.disconnectMessage = disconnect_message;
    if (shown.screen != Speech::Screen::Disconnected) speechKicked_ = false;
    shown.kicked = speechKicked_;
    shown.server = targetServerIp_ + ":" + std::to_string(serverPort_);
    const ReconnectStatus reconnect = reconnectStatus();
    shown.reconnecting = reconnect.active;
    shown.reconnectSeconds = reconnect.secondsLeft;
    shown.reconnectAttempt = reconnect.attempt;
    shown.reconnectMax = reconnect.maxAttempts;
    if (shown.screen == Speech::Screen::Disconnected && trustProblem()) {
        const Trust::TrustProblem& problem = *trustProblem();
        shown.unknownServer = problem.verdict == Trust::Verdict::Unknown;
        shown.changedServer = problem.verdict == Trust::Verdict::Changed;
        shown.fingerprint = problem.certificate.fingerprint;
        shown.server = problem.server;
    }
    for (const Speech::Announcement& a : screenAnnouncer_.update(shown)) speechRules_.say(Speech::Kind::Screen, a.text, a.urgent);

    for (Speech::Utterance& u : speechRules_.take()) speechOutput_.say(std::move(u.text), u.interrupt, u.urgent);
}

}  // namespace ROZUdeduz::Core

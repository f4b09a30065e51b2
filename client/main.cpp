/*
 * Turns the command line into either an immediate exit or one run of the game. The globals supply
 * the option defaults, take back the parsed values only when the run goes ahead, and feed the Game
 * constructor. Further options are applied to the built Game before run(), whose status becomes
 * the exit code.
 */
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "CommandLineOptions.h"
#include "Core/ExitDeadline.h"
#include "Core/Game.h"

bool startAsServer = false;
std::string serverIp = "127.0.0.1";
uint16_t serverPort = 12345;

int main(int argc, char* argv[]) {
    ROZUdeduz::CommandLineOptions options{startAsServer, serverIp, serverPort};
    ROZUdeduz::parseCommandLine(argc, argv, options, std::cout, std::cerr);
    switch (options.action) {
        case ROZUdeduz::CommandLineOptions::Action::Help: std::cout << ROZUdeduz::commandLineUsage() << std::flush; return 0;
        case ROZUdeduz::CommandLineOptions::Action::Version: std::cout << "orbitra " << ORBITRA_VERSION_TEXT << std::endl; return 0;
        case ROZUdeduz::CommandLineOptions::Action::Invalid: return 2;
        case ROZUdeduz::CommandLineOptions::Action::Run: break;
    }
    startAsServer = options.startAsServer;
    serverIp = options.serverIp;
    serverPort = options.serverPort;

    // Declared before the Game so that it outlives the Game's shutdown, which it times.
    std::optional<ROZUdeduz::Core::ExitDeadline> exitDeadline;
    ROZUdeduz::Core::Game game(startAsServer, serverIp, serverPort);
    game.loadSettings(options.serverGiven, options.portGiven);
    if (!options.certPath.empty()) game.setTrustAnchorsPath(options.certPath);
    if (options.speech) game.setSpeech(true);
    game.setAccessibility(options.a11y, options.speech);
    if (options.record) game.setRecording(true);
    if (!options.replayFile.empty()) game.setReplayFile(options.replayFile);
    const int status = game.run();
    // The optional stays empty until run() has returned, so the deadline covers only what follows:
    // the return statement, then the Game's destruction, since locals die in reverse order.
    exitDeadline.emplace(status);
    return status;
}

#include <cstdint>
#include <iostream>
#include <string>

#include "CommandLineOptions.h"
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

    ROZUdeduz::Core::Game game(startAsServer, serverIp, serverPort);
    game.loadSettings(options.serverGiven, options.portGiven);
    if (!options.certPath.empty()) game.setTrustAnchorsPath(options.certPath);
    if (options.speech) game.setSpeech(true);
    return game.run();
}

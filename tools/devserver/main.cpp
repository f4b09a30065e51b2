// orbitra-devserver: a local game server for playing and testing the Orbitra client.
#include <csignal>
#include <iostream>

#include "GameWorld.h"
#include "Server.h"
#include "ServerConfig.h"
#include "TlsIdentity.h"
#include "Universe.h"

using namespace ROZUdeduz::DevServer;

int main(int argc, char* argv[]) {
    // Without this, writing to a connection the other side has closed could end the whole process;
    // now the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    ServerConfig config;
    std::string error;
    // Bad arguments exit with 2 and print the usage to the error stream; later failures exit with
    // 1.
    if (!parseServerArgs(argc, argv, config, error)) {
        std::cerr << "Server Error: " << error << std::endl << serverUsage();
        return 2;
    }
    // Handled before any file is read or written, so asking for help leaves no trace in the data
    // folder.
    if (config.help) {
        std::cout << serverUsage();
        return 0;
    }
    if (config.passwordFile) {
        // The password from the file replaces the one in config, and a failed read ends the start
        // rather than running on without a password.
        config.password = readPasswordFile(*config.passwordFile, error);
        if (!config.password) {
            std::cerr << "Server Error: " << error << std::endl;
            return 1;
        }
    }

    IdentityResult identity = loadOrCreateIdentity(config.dataDir);
    if (!identity.identity) {
        std::cerr << "Server Error: " << identity.error << std::endl;
        return 1;
    }
    if (identity.source == IdentitySource::Created) {
        std::cout << "Server: Created a new key and certificate in " << config.dataDir.string()
                  << (identity.note.empty() ? "" : " (" + identity.note + ")") << "." << std::endl;
    } else {
        std::cout << "Server: Using the key and certificate in " << config.dataDir.string() << "." << std::endl;
    }
    // Copies out the certificate only, readable by everyone; the private key stays in the data
    // folder. It is rewritten on each start, so it also follows a newly created identity.
    if (!writeFileAtomically(config.certOut, identity.identity->certificatePem(), 0644, error)) {
        std::cerr << "Server Error: " << error << std::endl;
        return 1;
    }
    std::cout << "Server: Wrote the certificate to " << config.certOut.string() << "." << std::endl;
    // Players meeting this server for the first time compare this with the fingerprint their client shows.
    std::cout << "Server: Certificate fingerprint " << certificateFingerprint(identity.identity->certificatePem()) << std::endl;

    Universe universe = generateUniverse(config.seed, config.systems);
    std::cout << "Server: Universe of " << universe.systems.size() << " systems from seed " << config.seed << "; players start in "
              << universe.systems.front().name << "." << std::endl;
    WorldSettings settings;
    settings.password = config.password;
    settings.maxPlayers = config.maxPlayers;
    // The universe is moved away here, so anything printed from it has to come earlier.
    GameWorld world(std::move(universe), std::move(settings));

    boost::asio::io_context io;
    Server server(io, world, config.network, consoleLog());
    // Installed before the server announces itself, so that a stop request right after is handled.
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        // An error code means the wait itself was cancelled or failed, not that a signal came.
        if (!ec) server.stop();
    });
    // A signal arriving between here and io.run is kept, and its handler runs once the loop
    // starts.
    if (!server.start(*identity.identity, error)) {
        std::cerr << "Server Error: " << error << std::endl;
        return 1;
    }
    std::cout << "Server: " << (config.password ? "A password is required to log in." : "Any password is accepted.") << std::endl;
    std::cout << "Server: Listening on " << config.network.bindAddress << ":" << server.port() << std::endl;

    // Blocks while work is pending; the handlers, including the one for signals, run inside this
    // call.
    io.run();
    std::cout << "Server: Stopped." << std::endl;
    return 0;
}

#pragma once

// The voice: speech-dispatcher through libspeechd, so the player's own voice, rate and language
// apply. The address follows the library's rules (SPEECHD_ADDRESS, else the user's default socket).
// Every call of the library is a socket write and a wait for the server's reply, so the calls run
// on one worker thread fed by a queue: the main thread only queues and never waits on the server.
// Problems (no server, the server gone) come back as report texts for the command log.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ROZUdeduz::Speech {

class SpeechOutput {
public:
    SpeechOutput() = default;
    ~SpeechOutput();
    SpeechOutput(const SpeechOutput&) = delete;
    SpeechOutput& operator=(const SpeechOutput&) = delete;

    // Connects (on the worker) with the voice rate `rate` (-100..100). A second open while connected
    // only sets the rate.
    void open(int rate);
    // Lets the connection go (what is being said is left to finish).
    void close();
    // Says `text`: after what waits, or stopping it first (`interrupt`); `urgent` uses the highest
    // priority. Nothing happens while not open.
    void say(std::string text, bool interrupt, bool urgent);
    // Stops what is being said and what waits.
    void stop();
    void setRate(int rate);

    // Texts for the command log about the voice ("No speech server: ..."), oldest first.
    std::vector<std::string> takeReports();
    // Commands queued and not yet done by the worker (tests wait for 0).
    std::size_t pending() const;
    // Whether the worker holds a connection.
    bool connected() const;

private:
    enum class Op { Open, Close, Say, Stop, Rate };
    struct Command {
        Op op;
        std::string text;
        int value = 0;
        bool interrupt = false;
        bool urgent = false;
    };
    void post(Command command);
    void run();
    void execute(const Command& command);
    void disconnect();
    void report(std::string text);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> queue_;
    std::vector<std::string> reports_;
    std::size_t busy_ = 0;  // commands taken by the worker and not finished
    bool quit_ = false;
    bool wantOpen_ = false;  // main thread's view: open() called and not closed
    bool connected_ = false;
    std::thread worker_;

    void* connection_ = nullptr;  // worker only: the library's SPDConnection (a typedef of an unnamed struct)
};

}  // namespace ROZUdeduz::Speech

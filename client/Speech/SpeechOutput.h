#pragma once

// The voice: speech-dispatcher through libspeechd, so the player's own voice, rate and language
// apply. The address follows the library's rules (SPEECHD_ADDRESS, else the user's default socket).
// Every call of the library is a socket write and a wait for the server's reply, so the calls run
// on one worker thread fed by a queue: the main thread only queues and never waits on the server.
// Problems (no server, the server gone) come back as report texts for the command log.
//
// A server that stops answering leaves the worker waiting inside the library for as long as it
// likes; nothing here waits for it. The queue is bounded (MAX_QUEUED: the oldest texts go first,
// with one report per hold-up), and the worker is never joined: it holds only the state it shares
// with this object, so the object (and the process) may end at once while the worker still waits.
// On destruction the worker gets EXIT_GRACE to close its connection politely; after that it is
// left to end by itself whenever the library returns, touching nothing but that shared state.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ROZUdeduz::Speech {

class SpeechOutput {
public:
    // Commands that may wait for the worker; beyond this the oldest text waiting is dropped.
    static constexpr std::size_t MAX_QUEUED = 512;
    // How long destruction waits for a worker that is busy (a server that answers takes a few ms).
    static constexpr std::chrono::milliseconds EXIT_GRACE{250};

    SpeechOutput();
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
    // Texts dropped so far because the queue was full.
    std::size_t dropped() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ROZUdeduz::Speech

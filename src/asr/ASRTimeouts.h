#pragma once

#include <chrono>

// How long each waiting phase of a recognition session may last. Tests shorten them.
struct ASRTimeouts {
    std::chrono::milliseconds connection{15000};  // connected until the first answer (ConnectionStarted)
    std::chrono::milliseconds session{15000};     // StartSession until sessionStarted
    std::chrono::milliseconds recognition{20000}; // finish() until the final result, whatever arrives
    std::chrono::milliseconds handshake{15000};   // TCP, TLS and the WebSocket upgrade until connected
    // With the automatic dialect choice: the upgrade until any answer in the dialect tried first;
    // the other one is tried after that.
    std::chrono::milliseconds dialectProbe{3000};
    // A refused upgrade's head until the end of its body (the service's explanation).
    std::chrono::milliseconds refusalBody{2000};
};

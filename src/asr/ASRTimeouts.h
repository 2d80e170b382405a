#pragma once

#include <chrono>

// How long each waiting phase of a recognition session may last. Tests shorten them.
struct ASRTimeouts {
    std::chrono::milliseconds connection{15000};  // connected until connectionStarted
    std::chrono::milliseconds session{15000};     // StartSession until sessionStarted
    std::chrono::milliseconds recognition{20000}; // finish() until sessionFinished, whatever arrives
    std::chrono::milliseconds handshake{15000};   // TCP, TLS and the WebSocket upgrade until connected
};

#pragma once

#include <functional>

// Keeps the window served while the client waits on the thread that owns it. The waits of one connection go
// through the served wait (core/http/served_wait.h), which calls ServeWindow after each slice in which
// nothing came: slices of at most min(125, IdleTimeOut) ms while the TCP connection is made, of at most
// min(10, IdleTimeOut) ms while the client's own work runs on another thread (the check of a server's
// certificate, the search for the proxy), and of at most IdleTimeOut ms while it waits for the server's
// bytes (a proxy's answer to CONNECT and a TLS handshake included). A download over several connections
// waits for all of them at once, in slices of at most min(250, IdleTimeOut) ms (10 ms while a certificate
// is checked), and serves the window after each in which nothing came. The client also calls it after each
// body block is taken, before the block is written, and every 10 ms between the attempts of a resumed
// download. Sending a request never serves the window, nor does looking up a name, which runs on this
// thread without a time limit. Without a hook, or when not Active, nothing is dispatched.
class TIdAntiFreeze {
public:
    bool Active = true;
    int IdleTimeOut = 250;    // milliseconds
    bool OnlyWhenIdle = true; // the component's setting, kept with its default; nothing reads it
    std::function<void()> ServeWindow;

    bool Serving() const { return Active && ServeWindow != nullptr; }
    void DoProcess() const {
        if (Serving()) ServeWindow();
    }
};

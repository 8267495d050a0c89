#pragma once

#include <functional>

// Keeps the window served while the client waits on the thread that owns it. The client calls
// ServeWindow during a connection attempt (every min(125, IdleTimeOut) ms), while a TLS server's
// certificate is checked on another thread (every min(10, IdleTimeOut) ms), after each wait slice of
// at most IdleTimeOut ms in which nothing arrived, and after each body block is taken, before it is
// written. Without a hook, or when not Active, nothing is dispatched.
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

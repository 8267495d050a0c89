// The end of an install that failed: the failure in the log, the player told what to do (no message when
// unattended), and the exit code that says which kind of failure it was. Waiting mends a failure of the
// server or the network (the failure message, exit code 1); a full disk, a folder that cannot be used or a
// computer clock set wrong it does not, and each has a text and a code of its own; a proxy that wants a
// password has a text of its own.
#pragma once

#include "app/exit_code.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// The install folder could not be made (no such drive, no rights, a file in its place).
class EFolderNotMade : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the installation needs on the install folder's drive, and what is free there.
class ENotEnoughRoom : public std::runtime_error {
public:
    ENotEnoughRoom(std::int64_t needed, std::int64_t available);
    std::int64_t Needed() const { return needed_; }
    std::int64_t Available() const { return available_; }

private:
    std::int64_t needed_;
    std::int64_t available_;
};

// How a failure ends the install: the exit code, and the failure as the log tells it.
struct FailureVerdict {
    ExitCode code;
    std::string description; // its class and text
    // The network's proxy asked for a password, which the installer never asks for: trying again meets the
    // same proxy, so the player gets the proxy's own text (exit code 1 still, as for the network).
    bool proxyRefused = false;
};
FailureVerdict JudgeFailure(const std::exception_ptr& failure);

// The drive of the install folder as a player names it ("D:\"), for the no-room message.
std::wstring InstallDrive(const std::wstring& folder);

// Logs the failure, tells the player (unless the install is unattended) and ends the program with the
// failure's exit code. On the window's thread.
[[noreturn]] void EndWithFailure(const std::exception_ptr& failure);

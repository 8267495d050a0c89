// What the uninstaller tells the player, in Portuguese, in message boxes: no window of its own.
#pragma once

#include <string>

// Asks whether to go on; true for yes.
bool AskToUninstall();
// Shows `text` with the information icon, or the stop icon when `failure`.
void Tell(const std::wstring& text, bool failure);

// The texts, for the messages and for the tests that read them.
namespace messages {
std::wstring Caption();
std::wstring Confirm();
std::wstring Done();
std::wstring DoneFolderKept(const std::wstring& folder);
std::wstring AlreadyRemoved();
std::wstring RecordDamaged();
std::wstring InUse(const std::wstring& name);
std::wstring NothingRemoved(const std::wstring& name);
std::wstring Left(const std::wstring& what);
} // namespace messages

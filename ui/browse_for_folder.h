#pragma once

#include <windows.h>

#include <string>

// Shows the shell's folder picker, owned by `owner`, with `title` above the tree. True, with the chosen
// path in `folder`, when the user chose an item that has a file-system path; false otherwise, leaving
// `folder` as it was.
bool BrowseForFolder(HWND owner, std::wstring& folder, const std::wstring& title);

#pragma once

#include <filesystem>

// Links as someone who may write into the install folder would plant them (a tree that holds them is
// removed with testsupport::RemoveTree, which never follows them).
namespace ziptest {

// Makes `link` a symbolic link to `target` (an absolute path). Under Wine the link is a Unix one, which
// Wine shows to programs as a reparse point. False where links cannot be made (Windows itself, without
// the right to).
bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target);

// True for a link, also one whose target is missing; Windows and Wine call it a reparse point.
bool IsLink(const std::filesystem::path& path);

// False under Wine, which shows a link to a file as the file itself.
bool SeesLinksToFiles();

} // namespace ziptest

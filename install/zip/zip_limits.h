#pragma once

#include <cstddef>

// The bounds the reader puts on what an archive may ask of it, each far beyond what a real package needs.
namespace zip {

// Folder levels of an entry name. Windows programs without long-path support reach 260 characters,
// which hold at most 128 levels of one-letter folders; each level costs the extraction one open folder.
inline constexpr std::size_t kMaxFolderDepth = 128;

// Progress reports held for file work not yet done; past it the reader waits for the writer, so that a
// flood of small entries cannot pile reports up. The writer is never more than a few files behind a
// real package.
inline constexpr std::size_t kMaxHeldReports = 4096;

} // namespace zip

#pragma once

#include "install/zip/zip_directory.h"
#include "install/zip/zip_source.h"

#include <functional>

namespace zip {

// Goes over every entry's local header before anything is written, and refuses an archive that readers
// could read in different ways, or that would extract one stream many times:
// - an entry whose local header and data share bytes with another entry's or with the central directory
//   (a deflate stream named by many entries): kOverlappingEntries;
// - bytes before the first local header (the central directory's, for an archive without entries), which
//   belong to no entry: EZipLayoutMismatch;
// - an entry without a local header ("Invalid Zip Local Header signature", or "Stream read error" when it
//   does not fit in the archive), or whose local header disagrees with its central record on the name
//   (Unicode Path fields applied), the method, the sizes or the CRC-32 where it carries them:
//   EZipHeaderMismatch;
// - an entry flagged as encrypted in either header: EZipEncryptedEntry;
// - a Unicode Path field giving a stored ASCII name another name: EZipUnicodePathMismatch;
// - a header flagging its name as UTF-8 and spelling it beyond ASCII while another lacks the flag:
//   EZipMixedNameEncodings.
// Of several faults, an overlap comes first, then bytes before the first header, then the first entry's
// fault in directory order, then mixed name encodings. `afterHeader`, when set, runs after each local header
// is read: one read each at most, which adds up to a noticeable time for thousands of entries.
void CheckLayout(ArchiveReader& archive, const CentralDirectory& directory,
                 const std::function<void()>& afterHeader = {});

} // namespace zip

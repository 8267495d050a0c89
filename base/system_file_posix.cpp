/*
 * Closes the descriptor; Owner calls this for valid ones only.
 */
#include "base/system_file.h"

#include <unistd.h>

void SystemFileTraits::Free(Handle file) {
    ::close(file);
}

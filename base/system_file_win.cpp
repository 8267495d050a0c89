/*
 * Closes the handle; Owner calls this for valid ones only.
 */
#include "base/system_file.h"

#include <windows.h>

void SystemFileTraits::Free(Handle file) {
    CloseHandle(file);
}

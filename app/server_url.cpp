// The download server's address, as the build chooses it (VALDERA_SERVER_URL). It has a file of its own so
// that a test build can link the program once more with another address (tests/e2e/CMakeLists.txt)
// without compiling anything else again.
#include "app/installer_state.h"

#include "build_config.h"

#define VALDERA_WIDEN2(text) L##text
#define VALDERA_WIDEN(text) VALDERA_WIDEN2(text)

const wchar_t* const ServerBaseUrl = VALDERA_WIDEN(VALDERA_SERVER_URL);

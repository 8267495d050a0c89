#include "core/http/http_settings.h"

#include "build_config.h"

HttpSettings ProgramHttpSettings() {
    HttpSettings settings;
    settings.MaxBodySize = VALDERA_MAX_PACKAGE_SIZE;
    return settings;
}

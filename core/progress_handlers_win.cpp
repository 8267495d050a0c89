#include "ui/main_window.h"

void TForm1::IdHTTP1WorkBegin(TWorkMode, std::int64_t) {}

void TForm1::IdHTTP1Work(TWorkMode, std::int64_t) {}

void TForm1::IdHTTP1WorkEnd(TWorkMode) {}

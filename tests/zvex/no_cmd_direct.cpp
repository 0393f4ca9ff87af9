// A player library that lacks cmd_direct, for the missing-export result.
#include "player/orvaplayer.h"

extern "C" __attribute__((visibility("default"))) int Tarnel(int, char**) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) void setInst(void*) {}
extern "C" __attribute__((visibility("default"))) void setW(OrvaReportFn) {}

/*
 * In the stopped state only Close acts, unloading the library.
 */
#include "zvex/zvexstat2.h"

#include "zvex/zvexadap.h"

namespace qirano {

int PlayerStat2::Close() {
    return engine->UnloadLibrary();
}

void PlayerStat2::Idle() {
    IdleWait("####stat2\n");
}

}  // namespace qirano

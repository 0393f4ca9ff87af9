// The folder dialog's scan of a folder of 1500 recordings (with their side
// files and exports beside them) into a selection page, and the ticking of
// all of them with the count line.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/filesopen.h"
#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

// 1500 event recordings, each with its .ecc and .xls, and 500 of other kinds.
const testing::TempDir& Folder() {
    static const testing::TempDir* dir = [] {
        auto* d = new testing::TempDir;
        for (int i = 0; i < 1500; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "evt_2011%02d%02d_%02d%02d%02d.mp4", 1 + i % 12,
                          1 + i % 28, i / 3600, (i / 60) % 60, i % 60);
            d->Write(name, {});
            d->Write(std::string(name) + ".ecc", {});
            d->Write(std::string(name) + ".xls", {});
            if (i % 3 == 0) d->Write("inf" + std::string(name + 3), {});
        }
        return d;
    }();
    return *dir;
}

void BM_FolderScan1500(benchmark::State& state) {
    const std::string folder = Folder().path().string();
    ScriptedMessageBoxes boxes;
    FilesOpenHooks hooks;
    FilesOpen logic(boxes, hooks);
    int found = 0;
    for (auto _ : state) {
        logic.Open();
        logic.SelectTab(1);
        found = logic.ScanFolder(folder);
        logic.Page(1).SelectAll(true);
        benchmark::DoNotOptimize(logic.Page(1).CountLine());
    }
    state.counters["found"] = found;
    if (found != 1500) state.SkipWithError("the scan did not find the 1500 recordings");
}
BENCHMARK(BM_FolderScan1500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qirano

BENCHMARK_MAIN();

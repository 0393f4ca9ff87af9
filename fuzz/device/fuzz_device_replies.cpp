// Drives the settings exchanges, the list and state requests, the recording
// guard and the recording transfer from fuzzed camera replies.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/recordingname.h"
#include "device/devicecommand.h"
#include "device/devicelink.h"
#include "device/settingsrecord.h"
#include "device/transfer.h"
#include "fuzzdir.h"
#include "replies.h"

using namespace qirano;
using fuzz::WorkDir;

// Runs one of four scenarios on a DeviceLink whose transport answers from the fuzz input, and
// traps when a result breaks the rule checked after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    uint8_t scenario = 0;
    if (!in.Byte(scenario)) return 0;
    uint32_t listSize = 0;
    uint8_t kindByte = 0;
    // Only the transfer scenario reads its parameters, a u32 list size and a kind byte, before the
    // answers start.
    if (scenario % 4 == 2) {
        const uint8_t* q;
        if (!in.Take(4, q) || !in.Byte(kindByte)) return 0;
        listSize = GetU32LE(q);
    }
    DeviceLink link(std::make_unique<fuzz::InputTransport>(in));
    fuzz::AnsweringBoxes boxes;
    // This transport returns 0 from Find, Open, SetConfiguration and ClaimInterface, so a failed
    // open is treated as a crash to report.
    if (link.OpenDevice() != 0) __builtin_trap();

    switch (scenario % 4) {
        case 0: {
            SettingsRecord record{};
            // The calls are chained: the record read here is written back, the clock read is
            // parsed and set, and the memory size feeds the partition lookup.
            ReadSettings(link, boxes, 0, record, SettingsReplyCheck::MatchingCode);
            ReadSettings(link, boxes, 1, record);
            WriteSettings(link, record);
            PrepareSettingsWrite(link);
            std::string clock;
            ReadCameraClock(link, boxes, clock);
            CameraClock parsed;
            ParseClockText(clock, parsed);
            SetCameraClock(link, clock);
            int32_t mb = 0;
            ReadMemorySize(link, mb);
            FindPartitionType(CapacityFromMemorySize(mb), record.eventAreaMB, record.manualAreaMB);
            FormatStorage(link);
            break;
        }
        case 1: {
            std::vector<FileListEntry> entries;
            for (auto kind : {RecordingKind::Continuous, RecordingKind::Event})
                ReadFileList(link, boxes, kind, entries);
            // Each name in a camera list, once made into a recording path, must stay inside the
            // work folder.
            for (const auto& e : entries) {
                std::string rec, side;
                if (RecordingPaths(WorkDir(), RecordingKind::Manual, e.name, 1, rec, side) &&
                    rec.rfind(WorkDir() + "/", 0) != 0)
                    __builtin_trap();  // a camera name left the folder
            }
            std::string text;
            ReadVersionText(link, boxes, text);
            int32_t status;
            ReadRecordState(link, status);
            QuickFormat(link, 3);
            break;
        }
        case 2: {
            TransferRequest request;
            // The kind comes from kindByte % 3 and the batch position from the high nibble. The
            // batch size is position + 1, plus 8 when bit 3 is set, so it always exceeds the
            // position. For example, 0x29 gives kind 2, position 2 and size 11.
            request.kind = static_cast<RecordingKind>(kindByte % 3);
            request.fileId = 7;
            request.size = listSize;
            request.recordingPath = WorkDir() + "/rec.mp4";
            request.sidePath = request.recordingPath + kSideDataSuffix;
            request.batchPosition = kindByte >> 4;
            request.batchSize = (kindByte >> 4) + 1 + (kindByte & 8);
            TransferResult result;
            TransferProgress progress;
            const int rc = TransferRecording(link, boxes, &progress, request, result);
            // The tags reported as uncorrectable must stay within the cap, and none may be 0.
            if (result.uncorrectableTags.size() > kMaxReportedChunks) __builtin_trap();
            for (uint32_t tag : result.uncorrectableTags)
                if (tag == 0) __builtin_trap();
            // Only a refused bad-chunk report keeps the recording of a -1.
            if (rc != 1 && result.failure != TransferFailure::ReportRefused &&
                access(request.recordingPath.c_str(), F_OK) == 0)
                __builtin_trap();
            // The side-data file must never be left behind.
            if (access(request.sidePath.c_str(), F_OK) == 0) __builtin_trap();
            // The recording is removed so that the next input starts from an empty folder.
            std::remove(request.recordingPath.c_str());
            break;
        }
        default:
            // The first message box is answered Yes, and later ones as if the user closed the box.
            boxes.answers = {MsgAnswer::Yes};
            RecordingGuard(link, boxes, kDownloadGuard);
            RecordingGuard(link, boxes, kFirmwareGuard);
            break;
    }
    return 0;
}

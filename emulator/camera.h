#pragma once
// The emulated camera: its state (recording areas, settings records, clock,
// recording state, firmware) and its side of the USB pipes. It answers the
// command frames that arrive on the OUT endpoint with the replies the viewer
// expects on the IN endpoint, and injects faults on request. The socket
// server (server.h) and any other carrier of bulk transfers drive it.
//
// Every public member may be called from any thread.

#include "device/devicecommand.h"
#include "device/settingsrecord.h"
#include "device/transport.h"
#include "emulator/storage.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qirano::emu {

// The camera's own error codes in a reply's status word.
inline constexpr int32_t kStatusFailed = -1;    // bad parameter, unknown file
inline constexpr int32_t kStatusChecksum = -2;  // image bytes do not sum to 0
inline constexpr int32_t kStatusBadImage = -3;  // no maker trailer or version
inline constexpr int32_t kStatusTooLarge = -4;  // image over 1 MiB or empty
inline constexpr int32_t kStatusBusy = -5;      // refused while recording

// Values of the recording-state word (command 0x50).
inline constexpr int32_t kStateIdle = 0;
inline constexpr int32_t kStateRecording = 2;
inline constexpr int32_t kStateEventRecording = 4;

// Matches a fault to every command, or to every transfer of its part.
inline constexpr uint32_t kAnyCommand = 0xFFFFFFFF;
inline constexpr uint32_t kAnyIndex = 0xFFFFFFFF;

enum class FaultKind {
    Drop,         // the transfer is never sent (value < 0: and the read that waits for
                  // it times out at once, as if the host had waited its time)
    Short,        // only `value` bytes of the transfer are sent
    Late,         // the transfer is readable `value` ms later (a write is answered late);
                  // < 0: later than the host waits, without waiting (the read or write
                  // times out at once, and the transfer is readable after)
    WrongCode,    // a reply header carries code `value`; a chunk tag becomes `value`
    Status,       // a reply header carries status `value`
    Length,       // a reply header announces `value` bytes; what follows is unchanged
    Unplug,       // the camera is unplugged instead; it comes back after `value` ms (< 0: never)
    ShortWrite,   // a host write is answered as `value` bytes taken (all are acted on)
    WriteError,   // a host write is answered with libusb error `value`, nothing taken
    SideRecords,  // the side data of a recording holds `value` records more (or fewer)
    Extra,        // reply `index` of the command carries `value` bytes of payload more, and
                  // its header says so
};

// The most payload an Extra fault adds.
inline constexpr int64_t kMaxExtraPayload = 1 << 20;

// Which transfer of an exchange a fault hits. Header and Payload count the
// reply headers and payloads of one command (side data has one pair per
// chunk); ChunkTag and Chunk count the recording's chunks; Write counts the
// host's writes of one command, the command frame being write 0.
enum class FaultPart { Header, Payload, ChunkTag, Chunk, Write };

struct Fault {
    FaultKind kind = FaultKind::Drop;
    uint32_t command = kAnyCommand;
    FaultPart part = FaultPart::Header;
    uint32_t index = 0;  // which header, payload, chunk or write of the command
    int64_t value = 0;
    int times = 1;  // how many hits before it is spent; < 0: never spent
    int skip = 0;   // how many matching transfers pass untouched first
};

// One command frame the camera received, with its data phase when small.
struct ReceivedCommand {
    uint32_t code = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    std::vector<uint8_t> data;  // the data phase, up to 264 bytes of it
};

// Reads a fault from its text form: a kind ("drop", "short", "late", "code",
// "status", "length", "unplug", "short-write", "write-error", "side-records",
// "extra")
// followed by ",key=value" pairs: cmd, part (header, payload, tag, chunk,
// write), index ("any" or a number), value, times, skip. Numbers may be hex.
// Example: "late,cmd=0x11,part=chunk,index=2,value=20000".
bool ParseFault(const std::string& text, Fault& out, std::string& error);

struct CameraConfig {
    // Text of the version answer; the same kind of text as a firmware trailer.
    std::string versionText = "ORVALENTIS QX-100 VER 1.88  Oct 12 2011";
    int32_t memorySizeMB = 1998;
    // How long the camera stays away after a firmware update.
    int resetMs = 3000;
    // Parity records in one side-data reply (followed by 1152 filler bytes).
    uint32_t sideRecordsPerChunk = 1024;
    // Bytes of a settings reply; the record is the first 264.
    uint32_t settingsPayloadSize = kSettingsRecordSize;
    // Firmware, bootloader and format commands are refused while recording.
    bool refuseWhileRecording = true;
    // The test recording made by 0x120/0x121: this file; when empty, the
    // shortest recording file of the continuous area; when there is none,
    // testClipSize filler bytes.
    uint32_t testClipSize = 300 * 1024 + 77;
    std::string testClipPath;
};

// The factory settings records of the emulated camera.
SettingsRecord DefaultCurrentSettings();
SettingsRecord DefaultFactorySettings();
SettingsRecord DefaultParkingSettings();

// The camera's version text of a firmware image, or empty when the image has
// no valid trailer: the last 200 bytes without zero bytes, from the first 'O',
// starting with "ORVALENTIS" and holding "VER ".
std::string ImageVersionText(const std::vector<uint8_t>& image);

class EmulatedCamera {
  public:
    explicit EmulatedCamera(CameraConfig config = {});
    virtual ~EmulatedCamera();
    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;

    // ---- The USB side. `attachment` is the attachment a handle was opened on;
    // a handle of an earlier attachment gets -4 (no device).

    // The attachment a new connection sees, or 0 while the camera is away.
    uint32_t CurrentAttachment();
    int SetConfiguration(uint32_t attachment, uint32_t value);
    int ClaimInterface(uint32_t attachment, uint32_t number);
    // Returns bytes taken or a negative libusb code. Sets `unplugged` when the
    // camera went away instead of answering.
    int BulkWrite(uint32_t attachment, uint8_t endpoint, const uint8_t* data, uint32_t n,
                  uint32_t timeoutMs, bool& unplugged);
    // Returns bytes delivered (at most `max`) or a negative libusb code. Sets
    // `unplugged` when the camera went away, before or right after this read.
    int BulkRead(uint32_t attachment, uint8_t endpoint, uint8_t* data, uint32_t max,
                 uint32_t timeoutMs, bool& unplugged);
    // Called (outside the camera's lock) with the attachment that went away.
    void SetUnplugListener(std::function<void(uint32_t)> listener);
    // Makes every waiting read return; later calls fail with -4.
    void Shutdown();
    // True while reply bytes wait to be read (late ones included).
    bool HasReplyPending();

    // ---- State for tests and the program.

    // Loads the recordings of a folder: subfolders "continuous", "event" and
    // "manual", or files named by their prefix ("inf_", "evt_", ...). Returns
    // the number loaded, -1 when the folder cannot be read.
    int LoadStorage(const std::string& dir);
    uint32_t AddRecording(Area area, std::string name, std::vector<uint8_t> bytes);
    // 0 when the file cannot be used (missing, over 4 GiB).
    uint32_t AddRecordingFile(Area area, const std::string& path, std::string name = {});
    std::vector<Recording> Recordings(Area area);
    void ClearArea(Area area);
    // The chunk tag that the camera sends before chunk `chunk` (0-based).
    uint32_t ChunkTag(Area area, uint32_t id, uint32_t chunk);

    void SetSettings(int kind, const SettingsRecord& record);
    SettingsRecord Settings(int kind);
    void SetRecordState(int32_t flags);
    int32_t RecordState();
    void SetClock(const CameraClock& t);
    // From now on every clock the host sets runs `seconds` ahead of the time
    // sent (behind when negative), as a camera that does not keep time would.
    void SetClockSkew(int64_t seconds);
    CameraClock Clock();
    // The clock as the camera sends it, "YYYY/MM/DD - hh:mm:ss\n".
    std::string ClockText();
    void SetVersionText(std::string text);
    std::string VersionText();
    void SetMemorySize(int32_t mb);

    // ---- Faults.
    void AddFault(const Fault& fault);
    void ClearFaults();
    // Persistent flips of one sector's codeword bits (0 .. 103 parity).
    void FlipBits(Area area, uint32_t id, uint32_t sector, BitList bits);
    void SetFlipPattern(uint32_t period, uint32_t bits);
    void ClearFlips();
    // Unplugs now; comes back with a new attachment after `replugMs` (< 0: on Plug()).
    void Unplug(int replugMs = -1);
    void Plug();
    bool Plugged();
    // Waits until the camera is back (true) or `ms` pass (false).
    bool WaitPlugged(int ms);

    // ---- What the host did.
    std::vector<ReceivedCommand> Commands();
    std::vector<uint32_t> ReportedChunks();
    std::vector<SettingsRecord> WrittenSettings();
    std::vector<std::string> ClockWrites();
    std::vector<uint8_t> ReceivedFirmware();    // the last image accepted
    std::vector<uint8_t> ReceivedBootloader();  // the last bootloader accepted
    int FirmwareUpdates();                      // images accepted so far
    // Violations of the protocol seen from the host: bytes the camera did not
    // expect, reply bytes left unread, reads of nothing, commands out of order
    // or refused while recording, parameters against the command table. Empty
    // for a good host.
    std::vector<std::string> ProtocolErrors();
    // The same, emptied: for a test that provokes them on purpose.
    std::vector<std::string> TakeProtocolErrors();
    void ClearLog();
    // Records a violation that a carrier of the transfers saw (the socket
    // server: a bulk transfer before the interface was claimed).
    void NoteHostError(std::string what);
    // Called with every command frame as it arrives, under the camera's lock:
    // the listener must not call back into the camera.
    void SetCommandListener(std::function<void(const ReceivedCommand&)> listener);

  private:
    // One transfer on the IN endpoint, as the host will read it.
    struct Transfer {
        std::vector<uint8_t> bytes;
        size_t offset = 0;
        std::chrono::steady_clock::time_point readyAt;
        bool unplugBefore = false;   // the camera goes away when this is reached
        bool unplugAfter = false;    // the camera goes away once this was read
        bool missesTimeout = false;  // the first read that reaches it times out
        int replugMs = -1;
    };
    class Stream;
    class RecordingStream;
    class SideDataStream;
    friend class RecordingStream;
    friend class SideDataStream;
    // A place in the IN pipe: one transfer, or a stream standing for the
    // transfers it has yet to produce.
    struct Segment {
        Transfer transfer;
        std::unique_ptr<Stream> stream;
    };
    // One command frame as its handler sees it; `data` is its data phase.
    struct Command {
        uint32_t code = 0;
        uint32_t p1 = 0;
        uint32_t p2 = 0;
        const CommandInfo* info = nullptr;
        std::vector<uint8_t> data;
    };
    // The camera's side of a command: what answers it, and how it sits with
    // the settings preparation (0x65).
    struct Handler {
        uint32_t code;
        void (EmulatedCamera::*run)(const Command&);
        bool keepsPreparation;  // part of a settings save; 0x65 stays valid across it
        bool refusedWhileRecording;
    };
    static const Handler* HandlerFor(uint32_t code);

    using Lock = std::unique_lock<std::mutex>;

    // Attachment (camera.cpp).
    void MaybeReplugLocked();
    void UnplugLocked(int replugMs);
    void NotifyUnplug(uint32_t attachment);
    void NoteLocked(std::string what);
    bool SameAttachmentLocked(uint32_t attachment);

    // The OUT side and the reply pipe (camera.cpp).
    void FeedLocked(const uint8_t* data, size_t n);
    bool PipeBusyLocked() const;
    // Reply bytes the host could have read and has not.
    uint64_t UnreadBytesLocked() const;
    // Notes a write that breaks the shape of its command's data phase.
    void CheckWriteShapeLocked(uint32_t n);
    void ReplyLocked(uint32_t code, int32_t status, std::vector<uint8_t> payload,
                     bool unplugAfter = false, int replugMs = -1);
    // Queues one transfer of command `command`'s reply after applying the
    // faults of (command, part, index).
    void EmitLocked(uint32_t command, FaultPart part, uint32_t index, std::vector<uint8_t> bytes,
                    bool unplugAfter = false, int replugMs = -1);

    // Faults (faults.cpp).
    struct Effects {
        bool any = false;
        bool drop = false;
        bool missTimeout = false;
        int64_t extra = 0;
        int64_t shortTo = -1;
        int64_t lateMs = 0;
        bool wrongCode = false;
        int64_t code = 0;
        bool status = false;
        int64_t statusValue = 0;
        bool length = false;
        int64_t lengthValue = 0;
        bool unplug = false;
        int replugMs = -1;
        bool shortWrite = false;
        int64_t shortWriteValue = 0;
        bool writeError = false;
        int64_t writeErrorValue = 0;
        int64_t sideRecords = 0;
    };
    // Takes the faults that match one transfer and returns their effects.
    Effects TakeFaultsLocked(uint32_t command, FaultPart part, uint32_t index);
    // Takes the faults of one kind that change how reply `index` of a
    // command is made (SideRecords, Extra).
    Effects TakeReplyFaultsLocked(uint32_t command, uint32_t index, FaultKind kind);
    template <typename Match>
    Effects TakeMatchingLocked(uint32_t command, Match match);
    static void ApplyEffects(const Effects& fx, FaultPart part, std::vector<uint8_t>& bytes);

    // Commands (commands.cpp): the frame is checked against the command
    // table, its data phase collected, then its handler runs.
    void CommandLocked(const CommandFrame& frame);
    void DataDoneLocked();
    void RunLocked(Command& c);
    void Refuse(const Command& c, int32_t status);
    void Version(const Command& c);
    void WriteImage(const Command& c);
    void List(const Command& c);
    void ReadRecording(const Command& c);
    void ReadSettings(const Command& c);
    void WriteSettings(const Command& c);
    void SetClockCmd(const Command& c);
    void GetClock(const Command& c);
    void MemoryInfo(const Command& c);
    void MemorySize(const Command& c);
    void Format(const Command& c);
    void ReportBadChunk(const Command& c);
    void QuickFormat(const Command& c);
    void RecordStateCmd(const Command& c);
    void Prepare(const Command& c);
    void StartRecording(const Command& c);
    void StopRecording(const Command& c);
    void StopRecordingLocked();
    std::string ClockTextLocked();
    std::vector<uint8_t> TestClipLocked();

    CameraConfig config_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool shutdown_ = false;

    // Attachment.
    bool plugged_ = true;
    uint32_t attachment_ = 0;
    uint32_t nextAttachment_ = 0;
    std::chrono::steady_clock::time_point replugAt_{};
    bool replugScheduled_ = false;
    std::function<void(uint32_t)> unplugListener_;
    std::function<void(const ReceivedCommand&)> commandListener_;
    uint32_t pendingNotify_ = 0;  // attachment to report gone once unlocked

    // OUT side: the frame being collected and the data phase.
    uint8_t frame_[kFrameSize] = {};
    size_t frameFill_ = 0;
    bool inData_ = false;
    Command pending_;          // the command whose data phase is being collected
    uint32_t dataWrites_ = 0;  // writes seen for the current command
    bool badDataWriteNoted_ = false;
    // The host may read once with nothing pending to clear the pipe after
    // something went wrong (a fault, a timed-out read, an unplug) since its
    // last command.
    bool hostMayProbe_ = false;
    uint32_t currentCode_ = kAnyCommand;  // the command being answered
    uint32_t headerCount_ = 0, payloadCount_ = 0;

    // IN side.
    std::deque<Segment> pipe_;
    std::deque<Segment>* emitTo_ = &pipe_;

    // State.
    Storage storage_;
    SettingsRecord settings_[3];
    int32_t recordState_ = kStateIdle;
    bool testRecording_ = false;
    int64_t clockOffset_ = 0;  // camera time minus system time, seconds
    int64_t clockSkew_ = 0;    // added to every clock the host sets
    std::string versionText_;
    int32_t memoryMB_;
    bool prepared_ = false;  // 0x65 seen for the current change
    std::vector<uint8_t> bootloader_, firmware_;
    int firmwareUpdates_ = 0;

    // Faults.
    struct ActiveFault {
        Fault f;
        int seen = 0;
    };
    std::vector<ActiveFault> faults_;

    // Log.
    std::deque<ReceivedCommand> commands_;
    std::vector<uint32_t> reported_;
    std::vector<SettingsRecord> writtenSettings_;
    std::vector<std::string> clockWrites_;
    std::vector<std::string> errors_;
};

}  // namespace qirano::emu

/*
 * Drives an external player library through state objects: each public operation goes to the
 * current PlayerState, while the library's callbacks, routed through ReportThunk to Report, switch
 * states, record length, frame index and position, and answer its queries. Each position report
 * copies the picture into a packed buffer under pictureMutex_ and refreshes GPS and sensor
 * readings from the parsed track under trackMutex_, which the owner reads through Readings, the
 * picture copies and the track accessors. A worker thread, started with the player, runs queued
 * transitions that match the latest state change. Shutdown stops worker and player before dropping
 * the track.
 */
#include "zvex/zvexadap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/filehandle.h"
#include "zvex/zvexstat0.h"
#include "zvex/zvexstat1.h"
#include "zvex/zvexstat2.h"
#include "zvex/zvexstat3.h"
#include "zvex/zvexstat4.h"
#include "zvex/zvexstat9.h"
#include "zvex/zvexudat.h"

namespace qirano {

// The parsed metadata of the loaded recording and the raw copy of its box.
class PlayerEngineTrack {
  public:
    UdatTrack track;
    RecordingMetadata meta;
    // GPS needs a parsed track with at least one entry; HasSensor does not check for samples, so
    // SensorSamples can still come back empty.
    bool HasGps() const { return !track.failed && !track.noGps && !track.gpsEntries.empty(); }
    bool HasSensor() const { return !track.failed && !track.noSensor; }
};

namespace {

// PositionUpdate drops pictures wider or taller than this: the largest kept picture is 8192 * 8192
// * 4 = 268,435,456 bytes, and w * 4 stays far below the uint32_t limit.
constexpr uint32_t kMaxPictureSide = 8192;

void Wait10ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Non-finite values give 0, out-of-range ones clamp, and the rest drop their fraction toward zero:
// 12.9 gives 12, -3.7 gives -3.
int TruncateToInt(float value) {
    if (!std::isfinite(value)) return 0;
    double t = std::trunc(static_cast<double>(value));
    if (t > INT_MAX) return INT_MAX;
    if (t < INT_MIN) return INT_MIN;
    return static_cast<int>(t);
}

bool HasBadCharacter(const char* name) {
    // A double quote or any byte below 0x20 refuses the name; bytes of 0x80 and up pass, since the
    // unsigned cast keeps them high.
    for (const char* p = name; *p; ++p)
        if (*p == '"' || static_cast<unsigned char>(*p) < 0x20) return true;
    return false;
}

// The first eight bytes must hold an `ftyp` box header. A file that cannot be
// opened or is empty passes: it is handed on and simply has no metadata. Only
// a regular file can be a recording: a FIFO is opened without waiting for a
// writer and refused, like a device or a directory.
bool LooksLikeNonRecording(const char* path) {
    // O_NONBLOCK lets a FIFO open at once; a path that cannot be opened at all is not refused.
    const FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    bool refused = ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode);
    if (!refused) {
        unsigned char head[8];
        ssize_t n = 0;
        do
            n = ::pread(fd.get(), head, sizeof head, 0);
        while (n < 0 && errno == EINTR);
        // A read of 0 bytes (empty) or below 0 (an error) passes; 1 to 7 bytes are refused, and 8
        // bytes pass only when bytes 4 to 7 read ftyp, so a 5-byte file is refused.
        refused = n > 0 && (n < 8 || std::memcmp(head + 4, "ftyp", 4) != 0);
    }
    return refused;
}

}  // namespace

std::string DefaultPlayerLibraryPath() {
    // A bare name: dlopen looks in the program's run path, which holds the
    // program's own folder in the build tree and lib/qirano once installed.
    return "liborvaplayer.so";
}

PlayerEngine::PlayerEngine(PlayerOwner* ownerWindow, std::chrono::milliseconds quitWait)
    : stat0(std::make_unique<PlayerStat0>(this)),
      stat1(std::make_unique<PlayerStat1>(this)),
      stat2(std::make_unique<PlayerStat2>(this)),
      stat3(std::make_unique<PlayerStat3>(this)),
      stat4(std::make_unique<PlayerStat4>(this)),
      stat9(std::make_unique<PlayerStat9>(this)),
      owner_(ownerWindow),
      currentState(stat0.get()),
      library_(quitWait),
      track_(std::make_unique<PlayerEngineTrack>()) {
    // A null owner is allowed: it hears neither the display size here nor any later notification.
    Reset();
    if (owner_) owner_->DisplaySize(displayWidthSum_, displayHeight_);
}

PlayerEngine::~PlayerEngine() {
    // Set before Shutdown so that reports still arriving while the player stops neither update the
    // readings nor notify the owner; PositionUpdate still copies the picture.
    destroying.store(true);
    Shutdown();
    // The library unloads with library_, once the player thread has ended.
}

// The parsed track, the picture and the current state are left as they are; volume returns to 100
// and audio to enabled.
void PlayerEngine::Reset() {
    lengthSeconds.store(0);
    frameIndex.store(0);
    {
        std::lock_guard lock(namesMutex_);
        fileName1_.clear();
        fileName2_.clear();
    }
    volume.store(100);
    FreeRawCopy();
    {
        std::lock_guard lock(trackMutex_);
        readings_.noGpsNow = 0;
        readings_.noSensorNow = 0;
        readings_.noMetadata = 0;
    }
    noMetadata.store(0);
    clearingList.store(0);
    stopping.store(0);
    closing.store(0);
    audioEnabled.store(1);
    videoWindow.store(nullptr);
    secondVideoWindow.store(nullptr);
}

// ---- operations ------------------------------------------------------------

int PlayerEngine::OpenLibrary(const char* path) {
    // Each operation goes to the current state object, which decides what the call does and
    // returns its code.
    return CurrentState()->OpenLibrary(path);
}
int PlayerEngine::Close() {
    return CurrentState()->Close();
}
int PlayerEngine::Start(const char* name1, const char* name2) {
    return CurrentState()->Start(name1, name2);
}

int PlayerEngine::Load(const char* name1, const char* name2) {
    // Null names count as empty; every check below runs before any state changes.
    const char* n1 = name1 ? name1 : "";
    const char* n2 = name2 ? name2 : "";
    // A name is never cut: the player would open another file.
    if (std::strlen(n1) > ORVA_MAX_NAME || std::strlen(n2) > ORVA_MAX_NAME) return kLoadNameTooLong;
    // With this bound, two names whose lengths sum to ORVA_MAX_LINE - 18 are refused, since 19
    // more characters must also fit.
    if (std::strlen(n1) + std::strlen(n2) + 19 > ORVA_MAX_LINE) return kLoadNameTooLong;
    if (HasBadCharacter(n1) || HasBadCharacter(n2)) return kLoadNameRefused;
    // The head check is skipped when containerMode is nonzero, for an empty first name and for
    // names IsMjpgName accepts.
    if (containerMode.load() == 0 && *n1 && !IsMjpgName(n1) && LooksLikeNonRecording(n1))
        return kLoadNotRecording;
    // Loading always enters stat9 first, whatever state was current, so position reports during
    // the load read as zero.
    SetState(stat9.get());
    return stat9->Load(n1, n2);
}

int PlayerEngine::Play() {
    return CurrentState()->Play();
}
int PlayerEngine::Stop() {
    return CurrentState()->Stop();
}
int PlayerEngine::Pause() {
    return CurrentState()->Pause();
}
int PlayerEngine::FrameStep() {
    return CurrentState()->FrameStep();
}
int PlayerEngine::Seek(float value, uint8_t relative) {
    return CurrentState()->Seek(value, relative);
}
int PlayerEngine::SetSpeed(float value, uint8_t relative) {
    return CurrentState()->SetSpeed(value, relative);
}
int PlayerEngine::ScaleSpeed(float value, uint8_t multiply) {
    return CurrentState()->ScaleSpeed(value, multiply);
}
int PlayerEngine::SetVolume(float value, uint8_t relative) {
    return CurrentState()->SetVolume(value, relative);
}
int PlayerEngine::PlaceVideo(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height) {
    return CurrentState()->PlaceVideo(which, x, y, width, height);
}
int PlayerEngine::PlaceVideoAlt(uint8_t which, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height) {
    return CurrentState()->PlaceVideoAlt(which, x, y, width, height);
}
int PlayerEngine::RefreshVideo(int which) {
    return CurrentState()->RefreshVideo(which);
}
int PlayerEngine::StateId() const {
    return CurrentState()->StateId();
}
int PlayerEngine::PreviousStateId() const {
    PlayerState* previous = previousState.load();
    return previous ? previous->StateId() : -1;
}
void PlayerEngine::Idle() {
    CurrentState()->Idle();
}

int PlayerEngine::NotifyMoved() {
    return HasVideoWindow() ? 0 : 1;
}

void PlayerEngine::SetState(PlayerState* state) {
    // Unconditional: any current state is replaced, unless `state` is null or already current.
    ChangeState(nullptr, state);
}

// A compare-and-set under stateMutex_: with `from` given, the change happens only if `from` is
// current. The old state becomes previousState here and in the new state, and the worker is
// signalled after the lock is released.
bool PlayerEngine::ChangeState(PlayerState* from, PlayerState* state) {
    if (!state) return false;
    {
        std::lock_guard lock(stateMutex_);
        PlayerState* old = currentState.load();
        if (old == state || (from && old != from)) return false;
        previousState.store(old);
        currentState.store(state);
        state->previousState.store(old);
    }
    SignalEvent();
    return true;
}

// ---- library ---------------------------------------------------------------

int PlayerEngine::LoadLibraryFile(const char* path) {
    return library_.Open(path, this, &PlayerEngine::ReportThunk);
}

int PlayerEngine::UnloadLibrary() {
    if (!library_.Loaded()) return 1;
    // In stat2 the player has reported its stop and is on its way out.
    switch (library_.StopPlayer(CurrentState() != stat2.get())) {
        case PlayerStop::kEnded:
            break;
        case PlayerStop::kOnPlayerThread:
            return 1;
        case PlayerStop::kStillRunning:
            // Its code must stay: the next try (or closing) waits again.
            SayPlayerDidNotStop("its library stays loaded");
            return 1;
    }
    if (library_.Close() != 0) return 1;
    Reset();
    return 0;
}

void PlayerEngine::SayPlayerDidNotStop(const char* outcome) const {
    std::fprintf(stderr, "player engine: the player did not stop within %lld ms; %s\n",
                 static_cast<long long>(library_.QuitWait().count()), outcome);
}

// ---- threads ---------------------------------------------------------------

int PlayerEngine::StartPlayer() {
    // Refused after Shutdown or without a loaded library; a player already running gives
    // kLoadPlayerRunning.
    if (shutDown_.load()) return kLoadNoPlayer;
    if (!library_.Loaded()) return kLoadNoPlayer;
    Wait10ms();
    if (library_.PlayerRunning()) return kLoadPlayerRunning;
    std::string n1, n2;
    {
        // Names are copied under the lock and used after it, so KeepNames is never held up by the
        // player's start.
        std::lock_guard lock(namesMutex_);
        n1 = fileName1_;
        n2 = fileName2_;
    }
    Wait10ms();
    int started = library_.StartPlayer(n1, n2);
    if (started != kLoadOk) return started;
    std::lock_guard lock(workerMutex_);
    if (!workerThread_.joinable()) {
        workerStop_.store(false);
        try {
            workerThread_ = std::thread([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            return kLoadNoPlayer;
        }
    }
    return kLoadOk;
}

void PlayerEngine::StopWorker() {
    std::thread worker;
    {
        std::lock_guard lock(workerMutex_);
        // Nothing to stop, or called on the worker itself: joining one's own thread would throw,
        // so it returns.
        if (!workerThread_.joinable() || workerThread_.get_id() == std::this_thread::get_id())
            return;
        // The thread is moved out under the lock and joined outside it, so a second caller finds
        // nothing to join.
        worker = std::move(workerThread_);
    }
    // The flag is set before the signal so the woken worker sees it in its wait predicate.
    workerStop_.store(true);
    SignalEvent();
    worker.join();
}

int PlayerEngine::QueueTransition(const TransitionEntry& entry) {
    int result = queue_.Push(entry);
    SignalEvent();
    return result;
}

// Works as an auto-reset event: several signals before the worker wakes collapse into one wake,
// and notify_all reaches every waiter.
void PlayerEngine::SignalEvent() {
    {
        std::lock_guard lock(eventMutex_);
        eventSet_ = true;
    }
    eventCv_.notify_all();
}

void PlayerEngine::WorkerLoop() {
    for (;;) {
        {
            std::unique_lock lock(eventMutex_);
            eventCv_.wait(lock, [this] { return eventSet_ || workerStop_.load(); });
            eventSet_ = false;  // automatic reset
        }
        if (workerStop_.load()) return;
        TransitionEntry entry;
        PlayerState* from = previousState.load();
        PlayerState* to = currentState.load();
        // A transition runs only when the queue head names exactly the previous and current
        // states' ids; otherwise it stays queued for a later change.
        if (queue_.Peek(&entry) != 0 || !from || !to) continue;
        if (entry.fromState != static_cast<uint32_t>(from->StateId()) ||
            entry.toState != static_cast<uint32_t>(to->StateId()))
            continue;
        queue_.Pop();
        // Action 16 is the only one acted on; other matching entries are popped without effect.
        // After a Close that succeeds with no library left, the engine returns to stat0.
        if (entry.action == 16) {
            std::this_thread::yield();
            if (CurrentState()->Close() == 0 && !library_.Loaded()) SetState(stat0.get());
        }
    }
}

void PlayerEngine::Shutdown() {
    // closing and shutDown_ come first so EndOfFile ignores ends and StartPlayer refuses, and the
    // worker stops before the player so no queued Close runs meanwhile.
    closing.store(1);
    shutDown_.store(true);
    SetState(stat0.get());
    StopWorker();
    if (library_.StopPlayer(true) == PlayerStop::kStillRunning) {
        // Closing must not hang on a player stuck in its core.
        SayPlayerDidNotStop("closing without it");
        library_.LeavePlayerBehind();
    }
    SetState(stat0.get());  // the quitting player reported its stop
    std::lock_guard lock(trackMutex_);
    // The track and readings are replaced under trackMutex_, so accessors called afterwards see an
    // empty track.
    track_ = std::make_unique<PlayerEngineTrack>();
    readings_ = PlayerReadings{};
}

// ---- names and metadata ----------------------------------------------------

void PlayerEngine::KeepNames(const char* name1, const char* name2) {
    std::lock_guard lock(namesMutex_);
    fileName1_ = name1 ? name1 : "";
    fileName2_ = name2 ? name2 : "";
}

void PlayerEngine::ReadMetadata(const char* name1) {
    // Parsed outside the lock: position reports keep using the old track
    // until the new one is complete.
    auto fresh = std::make_unique<PlayerEngineTrack>();
    const char* name = name1 ? name1 : "";
    bool failed = true;
    int audio = 1;
    // MJPG names skip parsing: the track counts as failed and audio stays enabled.
    if (!IsMjpgName(name)) {
        int read = ReadRecordingMetadata(name, fresh->meta);
        // The track is good only when both reading and parsing succeed; audio follows the metadata
        // whenever it was read, even if parsing failed.
        if (read == kMetadataOk && fresh->track.Parse(fresh->meta.raw) == kParseOk) failed = false;
        if (read == kMetadataOk) audio = fresh->meta.audioEnabled;
    }
    fresh->track.failed = fresh->track.failed || failed;
    std::lock_guard lock(trackMutex_);
    track_ = std::move(fresh);
    // Readings are emptied with the swap, so no GPS or sensor value of the previous recording
    // shows before the next position report.
    readings_.gpsFound = false;
    readings_.sensorFound = false;
    readings_.gpsCurrent.fill(0);
    readings_.sensorCurrent = SensorReading{};
    readings_.noMetadata = failed ? 1 : 0;
    noMetadata.store(readings_.noMetadata);
    audioEnabled.store(audio);
}

void PlayerEngine::FreeRawCopy() {
    std::lock_guard lock(trackMutex_);
    if (track_) {
        // Clearing and shrinking releases the raw box's memory; the parsed track stays usable.
        track_->meta.raw.clear();
        track_->meta.raw.shrink_to_fit();
    }
}

void PlayerEngine::StoreRect(bool alt, uint8_t which, uint16_t x, uint16_t y, uint16_t w,
                             uint16_t h) {
    std::lock_guard lock(rectsMutex_);
    OrvaRect* rects = alt ? altVideoRects_ : videoRects_;
    // Any nonzero `which` writes slot 1, zero writes slot 0; each set holds two rectangles.
    rects[which ? 1 : 0] = OrvaRect{x, y, w, h};
}

// ---- owner access ----------------------------------------------------------

PlayerReadings PlayerEngine::Readings() const {
    PlayerReadings r;
    {
        std::lock_guard lock(trackMutex_);
        r = readings_;
    }
    // Second and lengths come from atomics read after the lock, so they can be newer than the
    // copied readings.
    r.currentSecond = currentSecond.load();
    r.lengthSeconds = lengthSeconds.load();
    r.lengthWholeSeconds = lengthWholeSeconds.load();
    return r;
}

bool PlayerEngine::CopyPicture(PlayerPicture& out) const {
    std::lock_guard lock(pictureMutex_);
    // Equal serials mean the caller already holds this picture: false, and `out` is left alone.
    if (picture_.serial == out.serial) return false;
    out = picture_;
    return true;
}

bool PlayerEngine::CopyOpaquePicture(uint8_t* dst, uint32_t dstStride, uint32_t width,
                                     uint32_t height, uint64_t* serial) const {
    std::lock_guard lock(pictureMutex_);
    // Refused when the serial is unchanged, the size differs from the one asked for, or the
    // destination rows are too short; a picture that changes after PictureInfo makes this return
    // false.
    if (picture_.serial == *serial || picture_.width != width || picture_.height != height ||
        dstStride < width * 4)
        return false;
    // Runs for every shown picture on the window's thread: four pixels at a
    // time where the processor allows it.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = picture_.pixels.data() + static_cast<size_t>(y) * picture_.stride;
        uint8_t* row = dst + static_cast<size_t>(y) * dstStride;
        uint32_t x = 0;
#if defined(__SSE2__)
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        // Example: width 642 takes 160 steps of four pixels (640) and leaves 2 for the loop below.
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), _mm_or_si128(v, opaque));
        }
#endif
        for (; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            // Forces the top byte of each 32-bit pixel word to 0xFF, as the SIMD OR does.
            v |= 0xFF000000u;
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
    *serial = picture_.serial;
    return true;
}

void PlayerEngine::PictureInfo(uint32_t* width, uint32_t* height, uint64_t* serial) const {
    std::lock_guard lock(pictureMutex_);
    *width = picture_.width;
    *height = picture_.height;
    *serial = picture_.serial;
}

std::vector<SensorReading> PlayerEngine::SensorSamples() const {
    std::vector<SensorReading> samples;
    std::lock_guard lock(trackMutex_);
    if (!track_->HasSensor()) return samples;
    samples.reserve(track_->track.sensorSamples.size());
    for (const SensorSample& s : track_->track.sensorSamples)
        samples.push_back({s.x, s.y, s.z});
    return samples;
}

bool PlayerEngine::TrackHasSensor() const {
    std::lock_guard lock(trackMutex_);
    return track_->HasSensor();
}

bool PlayerEngine::TrackHasGps() const {
    std::lock_guard lock(trackMutex_);
    return track_->HasGps();
}

uint32_t PlayerEngine::FrameCount() const {
    std::lock_guard lock(trackMutex_);
    return track_->track.frameCount;
}

// ---- reports ---------------------------------------------------------------

void PlayerEngine::ReportThunk(void* instance, void* argument, int code) {
    if (instance) static_cast<PlayerEngine*>(instance)->Report(argument, code);
}

void PlayerEngine::Report(void* argument, int code) {
    // Queries write their answer through `argument`; a null argument gets none.
    auto answer = [argument](int value) {
        if (argument) *static_cast<int*>(argument) = value;
    };
    switch (code) {
        case ORVA_REPORT_READY:
            SetState(stat4.get());
            break;
        case ORVA_REPORT_VIDEO_WINDOW:
            videoWindow.store(argument);
            break;
        case ORVA_REPORT_SECOND_VIDEO_WINDOW:
            secondVideoWindow.store(argument);
            break;
        case ORVA_REPORT_POSITION:
            PositionUpdate(static_cast<const OrvaPosition*>(argument));
            break;
        case ORVA_QUERY_MAIN_WINDOW:
            answer(0);  // no native window handle to give
            break;
        case ORVA_REPORT_LENGTH:
            if (argument) {
                // Stored twice: as float, and truncated to whole seconds (12.8 becomes 12).
                float seconds = *static_cast<const float*>(argument);
                lengthSeconds.store(seconds);
                lengthWholeSeconds.store(TruncateToInt(seconds));
            }
            break;
        case ORVA_REPORT_STOPPED:
            SetState(stat2.get());
            break;
        case ORVA_QUERY_VIDEO_RECTS:
        case ORVA_QUERY_ALT_VIDEO_RECTS:
            if (argument) {
                std::lock_guard lock(rectsMutex_);
                const OrvaRect* from =
                    code == ORVA_QUERY_VIDEO_RECTS ? videoRects_ : altVideoRects_;
                // Both slots of the requested set are copied, in the order StoreRect filled them.
                std::memcpy(argument, from, 2 * sizeof(OrvaRect));
            }
            break;
        case ORVA_REPORT_FILE_OPEN:
            SetState(stat1.get());
            SendLine("get_time_length");
            break;
        case ORVA_REPORT_END_OF_FILE:
            EndOfFile();
            break;
        case ORVA_REPORT_QUIT_FLAG:
            library_.SetQuitFlag(static_cast<int*>(argument));
            break;
        case ORVA_REPORT_INITIAL:
            library_.PlayerEntered();  // lines for the starting player may go now
            SetState(stat0.get());
            break;
        case ORVA_REPORT_STREAM:
            if (argument) {
                uint32_t count = static_cast<const OrvaStream*>(argument)->frameCount;
                std::lock_guard lock(trackMutex_);
                track_->track.SetFrameCount(count);
            }
            break;
        case ORVA_REPORT_FRAME_INDEX:
            frameIndex.store(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)));
            break;
        case ORVA_QUERY_ZERO_25:
        case ORVA_QUERY_ZERO_28:
        case ORVA_QUERY_ZERO_31:
        case ORVA_QUERY_ZERO_32:
            answer(0);
            break;
        case ORVA_QUERY_DISPLAY_WIDTH:
            answer(displayWidthSum_);
            break;
        case ORVA_QUERY_DISPLAY_HEIGHT:
            answer(displayHeight_);
            break;
        case ORVA_QUERY_VOLUME:
            answer(volume.load());
            break;
        case ORVA_QUERY_NO_METADATA: {
            int none;
            {
                std::lock_guard lock(trackMutex_);
                none = track_->track.failed ? 1 : 0;
            }
            noMetadata.store(none);
            answer(none);
            break;
        }
        case ORVA_QUERY_ONE:
            answer(1);
            break;
        case ORVA_QUERY_CONTAINER_MODE:
            answer(containerMode.load());
            break;
        case ORVA_QUERY_CONTAINER_KEY:
            answer(0);  // no keyed container is ever set
            break;
        case ORVA_QUERY_PAUSED_FLAG:
            answer(pausedFlag.load());
            break;
        case ORVA_QUERY_AUDIO_ENABLED:
            answer(audioEnabled.load());
            break;
        default:
            break;  // reports without effect
    }
}

void PlayerEngine::PositionUpdate(const OrvaPosition* record) {
    if (!record) return;
    float seconds = std::isfinite(record->positionSeconds) ? record->positionSeconds : 0.0f;
    positionSeconds.store(seconds);
    currentSecond.store(TruncateToInt(seconds));
    std::this_thread::yield();

    // While loading (stat9) the position reads 0 and no GPS or sensor lookup runs.
    bool loading = CurrentState() == stat9.get();
    if (loading) {
        positionSeconds.store(0);
        currentSecond.store(0);
    }

    // The picture: copied row by row into a packed buffer the owner can read
    // at any time. Records out of bounds are dropped.
    const uint32_t w = record->width, h = record->height, stride = record->stride;
    // Example: 640 x 480 with stride 2688 needs pictureSize of at least 2688 * 480 = 1,290,240;
    // rows are packed to 2560 bytes, dropping the padding.
    if (record->pictureData && w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide &&
        stride >= w * 4 && record->pictureSize >= static_cast<uint64_t>(stride) * h) {
        std::lock_guard lock(pictureMutex_);
        const uint32_t row = w * 4;
        picture_.pixels.resize(static_cast<size_t>(row) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(picture_.pixels.data() + static_cast<size_t>(y) * row,
                        record->pictureData + static_cast<size_t>(y) * stride, row);
        picture_.width = w;
        picture_.height = h;
        picture_.stride = row;
        ++picture_.serial;
    }

    // During destruction only the picture is kept; readings and notifications stop here.
    if (destroying.load()) return;
    {
        std::lock_guard lock(trackMutex_);
        const UdatTrack& track = track_->track;
        const uint32_t frame = frameIndex.load();
        const GpsEntry* gps = nullptr;
        const SensorSample* sample = nullptr;
        if (!loading) {
            if (track_->HasGps()) gps = track.FindGps(frame);
            if (track_->HasSensor()) sample = track.SensorAt(frame);
        }
        PlayerReadings& r = readings_;
        r.positionSeconds = positionSeconds.load();
        r.currentSecond = currentSecond.load();
        r.frameIndex = frame;
        r.noMetadata = track.failed ? 1 : 0;
        r.gpsFound = gps != nullptr;
        r.sensorFound = sample != nullptr;
        // With no metadata the GPS and sensor values and their flags keep whatever they held
        // before.
        if (!r.noMetadata) {
            if (track_->HasGps()) {
                // A track with GPS but no entry for this frame shows zeros, with noGpsNow still 0.
                if (gps)
                    std::memcpy(r.gpsCurrent.data(), gps->data, r.gpsCurrent.size());
                else
                    r.gpsCurrent.fill(0);
                r.noGpsNow = 0;
            } else {
                r.gpsCurrent.fill(0);
                r.noGpsNow = 1;
            }
            if (track_->HasSensor()) {
                r.sensorCurrent =
                    sample ? SensorReading{sample->x, sample->y, sample->z} : SensorReading{};
                r.noSensorNow = 0;
            } else {
                r.sensorCurrent = SensorReading{};
                r.noSensorNow = 1;
            }
        }
        noMetadata.store(r.noMetadata);
    }
    if (owner_) {
        owner_->Notify(UM_POSITION_CHANGED, 0, 0);
        owner_->Notify(UM_POSITION_FOLLOWUP, 0, 0);
    }
}

void PlayerEngine::EndOfFile() {
    SignalEvent();
    int c = closing.load();
    // A closing value of 1 or below 0 ignores the end entirely.
    if (c == 1 || c < 0) return;
    // Checked and changed at once: a Load of the owner that entered stat9 in
    // between must not be turned into an end, nor the next file reported ended.
    if (!ChangeState(stat1.get(), stat3.get())) return;
    // An end caused by clearing the list or stopping is not reported; both flags are reset after
    // any end that got past the state check.
    bool quiet = clearingList.load() != 0 || stopping.load() != 0;
    if (!quiet && owner_ && !destroying.load()) owner_->Notify(UM_PLAYBACK_ENDED, 0, 1);
    clearingList.store(0);
    stopping.store(0);
    // The raw metadata copy is freed at each end; the parsed track stays for the readings.
    FreeRawCopy();
}

}  // namespace qirano

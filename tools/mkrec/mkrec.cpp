// qirano-mkrec: writes a camera-shaped recording. The picture and sound come
// from ffmpeg (run directly with an argument vector, never through a shell);
// the `udat` box is ours and goes after the movie box, before it, or nowhere.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mkrec/recording.h"

// posix_spawnp passes this environment on, so ffmpeg sees the same variables as this program, PATH
// included.
extern char** environ;

namespace {

using qirano::mkrec::DriveOptions;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Returns 1 so a caller can end Main with `return Fail(...)` and have the message and the exit
// status in one step.
int Fail(const std::string& message) {
    std::fprintf(stderr, "qirano-mkrec: %s\n", message.c_str());
    return 1;
}

// Runs a program with the given arguments and waits for it.
bool Run(const std::vector<std::string>& args, std::string& error) {
    // The pointers point into the caller's strings, so `args` must outlive the spawn; the trailing
    // null ends the vector as exec requires.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and runs it with no shell, so spaces or quotes in a
    // path reach ffmpeg unchanged; it returns an error number rather than setting errno.
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    // A signal can interrupt waitpid; it is retried then, and any other error gives up on the
    // child.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost " + args[0] + ": " + std::strerror(errno);
            return false;
        }
    }
    // A child killed by a signal counts as failure too; the number in the message is the raw wait
    // status, not the exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = args[0] + " failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

std::vector<std::string> FfmpegArgs(const std::string& ffmpeg, const DriveOptions& o,
                                    const std::string& out) {
    const std::string seconds = std::to_string(o.seconds);
    const std::string video =
        "testsrc2=size=640x480:rate=" + std::to_string(o.fps) + ":duration=" + seconds;
    // The seed picks the tone, so recordings differ by ear as well.
    const std::string audio = o.audioIn
                                  ? "sine=frequency=" + std::to_string(330 + 55 * (o.seed % 8)) +
                                        ":sample_rate=44100:duration=" + seconds
                                  : "anullsrc=channel_layout=mono:sample_rate=44100";
    // One thread, the bitexact flags and `-map_metadata -1` keep thread-dependent output, encoder
    // version strings and copied metadata out of the file; `-g fps` puts a keyframe every second.
    return {ffmpeg,
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            video,
            "-f",
            "lavfi",
            "-i",
            audio,
            "-map",
            "0:v",
            "-map",
            "1:a",
            "-t",
            seconds,
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-threads",
            "1",
            "-g",
            std::to_string(o.fps),
            "-pix_fmt",
            "yuv420p",
            "-c:a",
            "aac",
            "-b:a",
            "64k",
            "-ac",
            "1",
            "-map_metadata",
            "-1",
            "-fflags",
            "+bitexact",
            "-flags:v",
            "+bitexact",
            "-flags:a",
            "+bitexact",
            "-f",
            "mp4",
            out};
}

std::uint64_t Be32(const Bytes& b, std::size_t at) {
    // Built in 64 bits so a caller can shift the high word of a large box size left by 32 without
    // overflow; the caller keeps `at + 3` inside the buffer.
    return (std::uint64_t{b[at]} << 24) | (std::uint64_t{b[at + 1]} << 16) |
           (std::uint64_t{b[at + 2]} << 8) | b[at + 3];
}

// Offset of the first top-level box of this type, or npos.
std::size_t FindTopLevelBox(const Bytes& file, const char* type) {
    std::size_t pos = 0;
    // Size 1 means a 64-bit size follows the type. The type is compared before the size is
    // checked, so the box sought is found even when its own size is bad; a size below 8 (0
    // included) or past the end stops the walk.
    while (file.size() - pos >= 8) {
        std::uint64_t size = Be32(file, pos);
        if (size == 1 && file.size() - pos >= 16)
            size = (Be32(file, pos + 8) << 32) | Be32(file, pos + 12);
        if (std::memcmp(file.data() + pos + 4, type, 4) == 0) return pos;
        if (size < 8 || size > file.size() - pos) break;
        pos += static_cast<std::size_t>(size);
    }
    return std::string::npos;
}

Bytes Box(const char* type, const Bytes& payload) {
    Bytes b;
    // Big-endian size of header plus payload, then the type; an empty payload gives the 8-byte box
    // 00 00 00 08 "mdat".
    std::uint32_t size = static_cast<std::uint32_t>(payload.size() + 8);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(size >> s));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Without video: the file type box, an empty media box and the metadata, for
// tests and fuzzing seeds that need no picture.
Bytes HeadOnly() {
    // Major brand isom, minor version 0x200, compatible brands isom and mp41: a 24-byte box. With
    // the empty mdat the result is 32 bytes and has no moov, so "before-moov" appends udat at the
    // end.
    Bytes ftyp =
        Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'});
    Bytes out = ftyp;
    Bytes mdat = Box("mdat", {});
    out.insert(out.end(), mdat.begin(), mdat.end());
    return out;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end is not an error here; only a stream gone bad is.
    return !in.bad();
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    // Written beside the target and renamed over it, so the output path never holds a partly
    // written file.
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    return !ec;
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string item;
    // Empty items are dropped, so "TIME,,GPSR," yields two; items are not trimmed, so " GPSR" is
    // an unknown record.
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{
        "Writes a sample recording shaped like the camera's: MP4 video and sound from "
        "ffmpeg with a udat box of TIME, GPSR, SENS and DEBG records."};
    DriveOptions o;
    std::string output, dir, records = "TIME,GPSR,SENS,DEBG", placement = "end", ffmpeg = "ffmpeg",
                             origin;
    bool noTime = false, noGps = false, noSensor = false, noDebg = false, noVideo = false;
    double impact = -1;
    app.add_option("-o,--output", output, "file to write");
    app.add_option("--dir", dir, "folder to write into, under the camera's name for the file");
    app.add_option("--kind", o.kind, "name prefix: inf, evt, man, pak, moe or imp")
        ->check(CLI::IsMember({"inf", "evt", "man", "pak", "moe", "imp"}));
    app.add_option("--start", o.start, "start date and time, YYYYMMDD_HHMMSS");
    app.add_option("--seconds", o.seconds, "length in seconds")->check(CLI::Range(1, 3600));
    app.add_option("--seed", o.seed, "seed of the drive and the readings");
    app.add_option("--records", records, "records in box order, from TIME, RTCD, GPSR, SENS, DEBG");
    app.add_flag("--no-time", noTime, "leave the TIME record out");
    app.add_flag("--no-gps", noGps, "leave the GPSR record out");
    app.add_flag("--no-sensor", noSensor, "leave the SENS record out");
    app.add_flag("--no-debg", noDebg, "leave the DEBG record out");
    app.add_option("--impact", impact, "second at which an impact shakes the G-sensor")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--audio-in", o.audioIn, "audioInEnable (0 also makes the sound silent)")
        ->check(CLI::Range(0, 9));
    app.add_option("--origin", origin, "start position LAT,LON in signed degrees");
    app.add_option("--udat", placement, "where the udat box goes: end, before-moov, none")
        ->check(CLI::IsMember({"end", "before-moov", "none"}));
    app.add_flag("--no-video", noVideo, "write no picture or sound (no ffmpeg)");
    app.add_option("--ffmpeg", ffmpeg, "the ffmpeg program");
    CLI11_PARSE(app, argc, argv);

    if (!qirano::mkrec::IsValidStart(o.start)) return Fail("--start must be YYYYMMDD_HHMMSS");
    // True both when neither and when both are given.
    if (output.empty() == dir.empty()) return Fail("give exactly one of --output and --dir");
    // With --dir d, --kind evt and start S the file becomes d/evt_S.mp4, which is why the start is
    // checked first.
    if (output.empty()) output = (fs::path(dir) / (o.kind + "_" + o.start + ".mp4")).string();
    // -1 stands for "not given"; the option's check rejects negative values.
    if (impact >= 0) o.impactSecond = impact;
    if (!origin.empty()) {
        const char* text = origin.c_str();
        char* end = nullptr;
        // errno is cleared so an out-of-range number (ERANGE) is caught. Latitude must end right
        // at the comma and longitude at the end of text: "37.5,127" passes, "37.5,127x" fails.
        errno = 0;
        double lat = std::strtod(text, &end);
        bool ok = errno == 0 && end != text && *end == ',';
        double lon = 0;
        if (ok) {
            text = end + 1;
            lon = std::strtod(text, &end);
            ok = errno == 0 && end != text && *end == '\0';
        }
        if (!ok || lat < -90 || lat > 90 || lon < -180 || lon > 180)
            return Fail("--origin must be LAT,LON in degrees");
        o.originLatitude = lat;
        o.originLongitude = lon;
    }
    // The list is rebuilt in the given order, duplicates kept; --no-time drops RTCD as well as
    // TIME.
    o.records.clear();
    const std::set<std::string> known = {"TIME", "RTCD", "GPSR", "SENS", "DEBG"};
    for (const std::string& r : SplitList(records)) {
        if (!known.count(r)) return Fail("unknown record " + r);
        if ((noTime && (r == "TIME" || r == "RTCD")) || (noGps && r == "GPSR") ||
            (noSensor && r == "SENS") || (noDebg && r == "DEBG"))
            continue;
        o.records.push_back(r);
    }

    // Built whatever the placement; with "none" it goes unused.
    const Bytes udat = qirano::mkrec::BuildUdatBox(o);
    Bytes movie;
    if (noVideo) {
        movie = HeadOnly();
    } else {
        fs::path target(output);
        // The temporary file sits in the output's folder, and mkstemp creates it under a unique
        // name; ffmpeg's -y lets it overwrite that empty file.
        fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::string tmpl = (parent / (target.filename().string() + ".ffmpeg-XXXXXX")).string();
        int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return Fail("cannot create a file next to " + output);
        ::close(fd);
        std::string error;
        bool ok = Run(FfmpegArgs(ffmpeg, o, tmpl), error) && ReadFile(tmpl, movie);
        ::unlink(tmpl.c_str());
        // An empty error means ffmpeg succeeded and reading its file failed.
        if (!ok) return Fail(error.empty() ? "cannot read what ffmpeg wrote" : error);
    }

    Bytes file;
    if (placement == "end") {
        file = movie;
        file.insert(file.end(), udat.begin(), udat.end());
    } else if (placement == "before-moov") {
        // No moov puts udat at the end. With ftyp at 0, mdat at 32 and moov at 1000, udat is
        // inserted at 1000 and the media offsets before it stay valid.
        std::size_t moov = FindTopLevelBox(movie, "moov");
        std::size_t mdat = FindTopLevelBox(movie, "mdat");
        if (moov == std::string::npos) moov = movie.size();
        // The chunk offsets point into mdat: only a box after it leaves them right.
        if (mdat != std::string::npos && mdat > moov)
            return Fail("ffmpeg put the movie box first; cannot place udat before it");
        file.assign(movie.begin(), movie.begin() + static_cast<std::ptrdiff_t>(moov));
        file.insert(file.end(), udat.begin(), udat.end());
        file.insert(file.end(), movie.begin() + static_cast<std::ptrdiff_t>(moov), movie.end());
    } else {
        file = movie;
    }
    if (!WriteFile(output, file)) return Fail("cannot write " + output);
    return 0;
}

// Exceptions such as filesystem errors end the program through Fail, with status 1.
int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

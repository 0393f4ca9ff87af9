#pragma once
// The camera-shaped `udat` box of a sample recording: a simulated drive turned
// into TIME, GPSR, SENS and DEBG records. Deterministic for a seed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qirano::mkrec {

struct DriveOptions {
    std::string kind = "evt";               // the name prefix without '_'
    std::string start = "20111014_093000";  // YYYYMMDD_HHMMSS
    int seconds = 5;
    int fps = 30;
    std::uint64_t seed = 1;
    // Records in box order: TIME, RTCD, GPSR, SENS, DEBG.
    std::vector<std::string> records = {"TIME", "GPSR", "SENS", "DEBG"};
    std::optional<double> impactSecond;                     // acceleration bump starting here
    int audioIn = 1;                                        // `audioInEnable` in DEBG
    std::optional<double> originLatitude, originLongitude;  // signed degrees
};

// One second of the drive, at the start of that second.
struct DrivePoint {
    double latitude, longitude;  // signed degrees
    double heading;              // degrees, 0 north, clockwise
    double speed;                // km/h
};

std::vector<DrivePoint> SimulateDrive(const DriveOptions& options);

// The whole `udat` box, header included.
std::vector<std::uint8_t> BuildUdatBox(const DriveOptions& options);

// The DEBG text block.
std::string DebugText(const DriveOptions& options);

bool IsValidStart(const std::string& start);

}  // namespace qirano::mkrec

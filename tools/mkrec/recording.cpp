/*
 * Builds a deterministic, camera-shaped udat box from DriveOptions. Simulate first walks a random
 * drive one second at a time, and BuildUdatBox then turns that one drive into each requested
 * record, in the order of options.records. GPSR and SENS read the same vector of seconds. Each
 * payload draws its noise from its own Random seeded from o.seed, so adding or dropping a record
 * leaves the other records byte for byte the same. Every record is a big-endian size and a
 * four-character tag before a little-endian payload, and the records are wrapped in one outer udat
 * record.
 */
#include "mkrec/recording.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

namespace qirano::mkrec {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665;
constexpr double kMetresPerDegree = 111320.0;
constexpr int kSamplesPerSecond = 10;

// Portable draws: mt19937_64 is fully specified, the standard distributions
// are not, so the same seed gives the same file with any library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // Keeps the top 53 bits of a draw and scales them by 2^-53, giving a double in [0, 1).
    double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double Normal() {
        // Box–Muller transform; the 1e-300 floor keeps log finite when Uniform returns exactly 0.
        double u = std::max(Uniform(), 1e-300), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * kPi * v);
    }
    std::uint64_t Next() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

// A DrivePoint plus the change applied during the following second, from which the sensor payload
// derives its forces.
struct Second {
    DrivePoint at;
    double acceleration;  // km/h per second during this second
    double turnRate;      // degrees per second during this second
};

std::vector<Second> Simulate(const DriveOptions& o) {
    Random rng(o.seed);
    // Without a given origin, a seeded point in a fixed box of latitudes and longitudes is used.
    double lat = o.originLatitude ? *o.originLatitude : 37.45 + 0.15 * rng.Uniform();
    double lon = o.originLongitude ? *o.originLongitude : 126.85 + 0.25 * rng.Uniform();
    double heading = 360.0 * rng.Uniform();
    double speed = 20.0 + 50.0 * rng.Uniform();
    double accel = 0, turn = 0;
    std::vector<Second> out;
    for (int i = 0; i < o.seconds; ++i) {
        // Acceleration keeps 70% of the last value plus fresh noise, limited to -8..6 km/h per
        // second.
        accel = std::clamp(0.7 * accel + 2.0 * rng.Normal(), -8.0, 6.0);
        double next = std::clamp(speed + accel, 0.0, 110.0);
        // Recomputed from the clamped speed so the stored acceleration equals the real change: at
        // 2 km/h with accel -5, next is 0 and accel becomes -2.
        accel = next - speed;
        // Turns no sharper than 15 degrees a second or 0.35 g sideways.
        double maxTurn = std::min(15.0, 0.35 * kGravity / std::max(speed / 3.6, 1.0) * 180 / kPi);
        // At 72 km/h (20 m/s) the sideways limit is 3.43/20 rad/s ≈ 9.8°/s; below about 47 km/h
        // the 15°/s cap is the smaller one. The max with 1 m/s avoids dividing by zero at a
        // standstill.
        turn = std::clamp(0.8 * turn + 3.0 * rng.Normal(), -maxTurn, maxTurn);
        if (speed < 5) turn *= 0.2;
        // The point is taken before moving, so it describes the start of its second.
        out.push_back(Second{DrivePoint{lat, lon, heading, speed}, accel, turn});
        // Move along the mean heading at the mean speed of the second.
        double meanHeading = (heading + turn / 2) * kPi / 180;
        // The mean of the start and end speeds in m/s, times one second.
        double metres = (speed + next) / 2 / 3.6;
        lat += metres * std::cos(meanHeading) / kMetresPerDegree;
        // A degree of longitude shrinks with the cosine of latitude.
        lon += metres * std::sin(meanHeading) / (kMetresPerDegree * std::cos(lat * kPi / 180));
        // Turn never exceeds 15 in magnitude, so adding 360 keeps the fmod argument positive and
        // the heading in [0, 360).
        heading = std::fmod(heading + turn + 360.0, 360.0);
        speed = next;
    }
    return out;
}

// Box sizes are big-endian; payload fields use PutLe32.
void PutBe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
void PutLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
void PutFloat(std::vector<std::uint8_t>& b, double v) {
    PutLe32(b, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

void AppendRecord(std::vector<std::uint8_t>& box, const char* tag,
                  const std::vector<std::uint8_t>& payload) {
    // The size counts the 8-byte header as well; tag must point at four characters.
    PutBe32(box, static_cast<std::uint32_t>(payload.size() + 8));
    box.insert(box.end(), tag, tag + 4);
    box.insert(box.end(), payload.begin(), payload.end());
}

// Reads HH, MM and SS at offsets 9, 11 and 13 of YYYYMMDD_HHMMSS: "093000" gives 34200.
int StartSecondOfDay(const std::string& start) {
    return std::stoi(start.substr(9, 2)) * 3600 + std::stoi(start.substr(11, 2)) * 60 +
           std::stoi(start.substr(13, 2));
}

std::vector<std::uint8_t> TimePayload(const DriveOptions& o) {
    std::vector<std::uint8_t> p;
    const int frames = o.seconds * o.fps;
    for (int f = 0; f < frames; ++f)
        PutLe32(p, static_cast<std::uint32_t>(static_cast<long long>(f) * 1000 / o.fps));
    return p;
}

std::vector<std::uint8_t> GpsPayload(const DriveOptions& o, const std::vector<Second>& drive) {
    // A separate stream, so satellite counts do not disturb the drive's draws.
    Random rng(o.seed ^ 0x5A7E111735ull);
    std::vector<std::uint8_t> p;
    const int startSecond = StartSecondOfDay(o.start);
    for (std::size_t i = 0; i < drive.size(); ++i) {
        const DrivePoint& d = drive[i].at;
        // Wraps past midnight.
        int t = (startSecond + static_cast<int>(i)) % 86400;
        // Frame number at which this second starts.
        PutLe32(p, static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(o.fps));
        PutLe32(p, 28);
        // Time of day as a decimal HHMMSS: 09:30:05 becomes 93005.
        PutLe32(p, static_cast<std::uint32_t>(t / 3600 * 10000 + t / 60 % 60 * 100 + t % 60));
        // Magnitude here, hemisphere flags in the next two bytes; the two zero bytes keep the
        // following floats 4-byte aligned.
        PutFloat(p, std::fabs(d.latitude));
        p.push_back(d.latitude < 0 ? 1 : 0);
        p.push_back(d.longitude < 0 ? 1 : 0);
        p.push_back(0);
        p.push_back(0);
        PutFloat(p, std::fabs(d.longitude));
        PutFloat(p, d.heading);
        PutFloat(p, d.speed);
        PutLe32(p, static_cast<std::uint32_t>(6 + rng.Next() % 5));  // satellites in view
    }
    return p;
}

std::vector<std::uint8_t> SensorPayload(const DriveOptions& o, const std::vector<Second>& drive) {
    Random rng(o.seed ^ 0x6E5050125ull);
    std::vector<std::uint8_t> p;
    const int count = o.seconds * kSamplesPerSecond;
    for (int j = 0; j < count; ++j) {
        // Each of the ten samples in a second uses that second's state.
        const Second& s = drive[static_cast<std::size_t>(j / kSamplesPerSecond)];
        double t = static_cast<double>(j) / kSamplesPerSecond;
        double metresPerSecond = s.at.speed / 3.6;
        // Forward force in g: 6 km/h per second is 1.67 m/s², about 0.17 g.
        double x = s.acceleration / 3.6 / kGravity;
        // Sideways force is speed times turn rate in radians per second, over g.
        double y = metresPerSecond * (s.turnRate * kPi / 180) / kGravity;
        // Gravity on the vertical axis.
        double z = 1.0;
        // An impact adds a 1.5-second ringing that decays with a 0.15 s time constant.
        if (o.impactSecond && t >= *o.impactSecond && t < *o.impactSecond + 1.5) {
            double dt = t - *o.impactSecond;
            double e = std::exp(-dt / 0.15);
            x += -2.6 * e * std::cos(dt * 25);
            y += 1.1 * e * std::sin(dt * 19 + 0.5);
            z += 0.9 * e * std::cos(dt * 31);
        }
        // Noise with a 0.015 g standard deviation on each axis.
        PutFloat(p, x + 0.015 * rng.Normal());
        PutFloat(p, y + 0.015 * rng.Normal());
        PutFloat(p, z + 0.015 * rng.Normal());
    }
    return p;
}

}  // namespace

bool IsValidStart(const std::string& s) {
    // Every character except the underscore must be a digit before stoi runs, so stoi always sees
    // two digits.
    if (s.size() != 15 || s[8] != '_') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 8 && (s[i] < '0' || s[i] > '9')) return false;
    int month = std::stoi(s.substr(4, 2)), day = std::stoi(s.substr(6, 2));
    int hour = std::stoi(s.substr(9, 2)), minute = std::stoi(s.substr(11, 2)),
        second = std::stoi(s.substr(13, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
           second < 60;
}

std::vector<DrivePoint> SimulateDrive(const DriveOptions& options) {
    std::vector<DrivePoint> points;
    // Drops the per-second rates and keeps only the points.
    for (const Second& s : Simulate(options))
        points.push_back(s.at);
    return points;
}

std::string DebugText(const DriveOptions& o) {
    char when[32];
    // Each %.Ns prints a slice of the start string: "20111014_093000" becomes "2011/10/14
    // 09:30:00", 19 characters.
    std::snprintf(when, sizeof when, "%.4s/%.2s/%.2s %.2s:%.2s:%.2s", o.start.c_str(),
                  o.start.c_str() + 4, o.start.c_str() + 6, o.start.c_str() + 9,
                  o.start.c_str() + 11, o.start.c_str() + 13);
    std::string text;
    text += "[QIRANO QR-100 DEBUG]\n";
    text += "firmwareVersion = 1.04.02\n";
    text += "videoResolution = 640x480\n";
    text += "videoFrameRate = " + std::to_string(o.fps) + "\n";
    text += "audioInEnable = " + std::to_string(o.audioIn) + "\n";
    text += "gsensorLevel = 3\n";
    text += "parkingMode = 0\n";
    text += "recordKind = " + o.kind + "\n";
    text += "recordStart = " + std::string(when) + "\n";
    text += "sampleSeed = " + std::to_string(o.seed) + "\n";
    return text;
}

std::vector<std::uint8_t> BuildUdatBox(const DriveOptions& o) {
    // Simulated once so that GPSR and SENS describe the same drive.
    const std::vector<Second> drive = Simulate(o);
    std::vector<std::uint8_t> records;
    for (const std::string& tag : o.records) {
        if (tag == "TIME" || tag == "RTCD") {
            // TIME and RTCD share one payload under their own tags; tags not listed here are
            // skipped.
            AppendRecord(records, tag.c_str(), TimePayload(o));
        } else if (tag == "GPSR") {
            AppendRecord(records, "GPSR", GpsPayload(o, drive));
        } else if (tag == "SENS") {
            AppendRecord(records, "SENS", SensorPayload(o, drive));
        } else if (tag == "DEBG") {
            std::string text = DebugText(o);
            // Keep the records after DEBG on 4-byte boundaries.
            text.append((4 - text.size() % 4) % 4, '\n');
            AppendRecord(records, "DEBG", std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    }
    std::vector<std::uint8_t> box;
    // The records become the payload of a single udat record.
    AppendRecord(box, "udat", records);
    return box;
}

}  // namespace qirano::mkrec

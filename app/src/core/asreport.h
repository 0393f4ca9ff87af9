#pragma once
// The self-diagnosis report: what the customer typed, what the camera said
// about itself, as one readable text for the service centre.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device/settingsrecord.h"

namespace qirano {

// Fields below this offset are what the report reads of a settings payload.
inline constexpr std::size_t kReportRecordBytes = 196;

struct AsReportInputs {
    std::string timestamp;    // "%04d/%02d/%02d - %02d:%02d:%02d"
    std::string userName;     // as typed
    std::string productName;  // as shown, with its own line feed when from the camera
    std::string barcode;      // the same
    std::string symptoms;     // as typed
    // The settings record when one arrived: only its first 196 bytes are used.
    std::optional<SettingsRecord> record;
    std::string clockText;  // the camera's clock text, empty when none
};

// The record from a settings payload: the first 196 bytes, the rest zero;
// none when the payload is shorter.
std::optional<SettingsRecord> ReportRecordFromPayload(const std::uint8_t* data, std::size_t n);

// The whole report with plain line feeds. Every text is put in as it is, so a
// percent sign in a typed or camera text stays as it was.
std::string BuildAsReport(const AsReportInputs& in);

// The same text with carriage return and line feed at every line end, as the
// report file holds it.
std::string WithCrLf(const std::string& text);

// "%04d/%02d/%02d - %02d:%02d:%02d".
std::string TimestampText(const CameraClock& t);

}  // namespace qirano

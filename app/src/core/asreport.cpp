/*
 * Turns the values gathered by the self-diagnosis into the report text. The user and product
 * section is always written. When a settings record is present, four more sections translate its
 * numeric fields into labels through small helpers, and a value that no helper knows becomes empty
 * text rather than an error. It also cuts a settings payload down to the report's record, converts
 * line feeds to CRLF for the saved file and formats the timestamp.
 */
#include "core/asreport.h"

#include <cstring>

#include "core/nandhwtables.h"
#include "core/parkingconfig.h"

namespace qirano {
namespace {

constexpr const char* kRule = "=========================================\n";

// Each section starts with a blank line, then its title between two rules.
std::string Section(const char* title) {
    return std::string("\n") + kRule + title + "\n" + kRule;
}

// Only these six bitrates have a quality stage; any other value prints nothing.
const char* QualityText(int32_t bitrate) {
    switch (bitrate) {
        case 600:
            return "최저(1단계)";
        case 1000:
            return "저(2단계)";
        case 1400:
            return "보통(3단계)";
        case 1800:
            return "중급(4단계)";
        case 2100:
            return "고급(5단계)";
        case 2400:
            return "최고(6단계)";
        default:
            return "";
    }
}

const char* PositionText(int32_t position) {
    return position == 0 ? "유리" : position == 1 ? "데쉬보드" : "";
}

std::string SensitivityText(int32_t level) {
    // A level of zero or less is a custom step of level plus 11, for example 0 gives "11 Step" and
    // -5 gives "6 Step". The 64-bit sum cannot overflow.
    if (level <= 0) return "사용자지정(" + std::to_string(int64_t{level} + 11) + " Step)";
    switch (level) {
        case 2:
            return "민감";
        case 7:
            return "보통";
        case 10:
            return "둔감";
        default:
            return "";
    }
}

const char* PartitionTypeText(int32_t eventMB, int32_t manualMB) {
    // The 2 GB table is tried first, and the 4 GB table only when that finds no match; a negative
    // result from both prints nothing.
    int type = FindPartitionType(CardCapacity::Card2GB, eventMB, manualMB);
    if (type < 0) type = FindPartitionType(CardCapacity::Card4GB, eventMB, manualMB);
    static constexpr const char* kNames[kPartitionTypeCount] = {"A타입", "B타입", "C타입"};
    return type >= 0 ? kNames[type] : "";
}

const char* DetectText(int32_t detect) {
    switch (detect) {
        case 0:
            return "이벤트 감지 사용안함";
        case 1:
            return "충격감지";
        case 2:
            return "움직임감지";
        case 3:
            return "충격감지 & 움직임감지";
        default:
            return "";
    }
}

// The mask is drawn as a 4 by 4 grid in row-major cell order. It starts on a new line, each row is
// indented by two tabs, cells are separated by spaces, and two tabs follow the last row.
std::string AreaText(uint32_t mask) {
    const std::array<bool, 16> cells = CellsOfMask(mask);
    std::string text = "\n";
    for (size_t row = 0; row < 4; ++row) {
        text += "\t\t";
        for (size_t col = 0; col < 4; ++col) {
            text += cells[row * 4 + col] ? '1' : '0';
            text += col < 3 ? ' ' : '\n';
        }
    }
    return text + "\t\t";
}

const char* VehicleText(float volts) {
    // Both voltage bands include their ends: 12.5 gives 12V, 25.0 gives 24V, and 15.0 prints
    // nothing.
    if (volts >= 11.2f && volts <= 14.0f) return "차량 전압 12V";
    if (volts >= 22.4f && volts <= 28.0f) return "차량 전압 24V";
    return "";
}

}  // namespace

std::optional<SettingsRecord> ReportRecordFromPayload(const std::uint8_t* data, std::size_t n) {
    // The payload is rejected when it is null or shorter than kReportRecordBytes.
    if (data == nullptr || n < kReportRecordBytes) return std::nullopt;
    // Only the report's bytes are copied into a zeroed buffer of the full record size, so later
    // fields read as zero and extra payload bytes are ignored.
    uint8_t bytes[kSettingsRecordSize] = {};
    std::memcpy(bytes, data, kReportRecordBytes);
    SettingsRecord record{};
    SettingsRecord::FromBytes(bytes, sizeof bytes, record);
    return record;
}

std::string BuildAsReport(const AsReportInputs& in) {
    std::string r;
    r += "A/S 정보 기록 시간: " + in.timestamp + "\n\n" + kRule + "사용자 및 제품 정보\n" + kRule;
    r += "1. 사용자 명: " + in.userName + "\n";
    r += "2. 제품 명: " + in.productName + "\n";
    r += "3. 제품 바코드: " + in.barcode + "\n";
    r += "4. 제품 증상:\n" + in.symptoms + "\n";
    // Without a record, the report ends after the symptoms; the settings, the hardware states and
    // the clock text are all left out.
    if (!in.record) return r;
    const SettingsRecord& s = *in.record;
    const auto onOff = [](bool on) { return on ? "사용" : "사용안함"; };

    r += Section("블랙박스 환경설정 값 정보");
    r += std::string("1. 영상화질: ") + QualityText(s.videoBitrate) + "\n";
    r += std::string("2. 카메라위치(영상화면 반전 기능): ") + PositionText(s.cameraPosition) + "\n";
    const bool audio = s.audioRecording == 1;
    // The volume is shown only when audio recording is on: 8 gives 보통, 10 gives 높음, and other
    // values give nothing. With audio off it shows " - ".
    const char* volume = !audio              ? " - "
                         : s.micVolume == 8  ? "보통"
                         : s.micVolume == 10 ? "높음"
                                             : "";
    r += std::string("3. 영상녹화 시 오디오 입력 및 볼륨: ") + onOff(audio) + " / " + volume + "\n";
    // The stored value is multiplied by 10 in 64 bits, so the product cannot overflow.
    r += "4. 블랙박스 부저음 볼륨: " + std::to_string(int64_t{s.buzzerVolume} * 10) + "\n";
    r += std::string("5-1. 이벤트영역 파일 덮어쓰기: ") +
         (s.eventOverwrite == 1 ? "허용" : "허용안함") + "\n";
    r += std::string("5-2. 수동영역 파일 덮어쓰기: ") +
         (s.manualOverwrite == 1 ? "허용" : "허용안함") + "\n";
    r += std::string("6. 자동노출허용 여부 선택: ") + onOff(s.autoExposure == 1) + "\n";
    // Here 0 means the protection is set.
    r += std::string("7. 고온보호기능: ") + (s.highTempProtect == 0 ? "설정(권장)" : "해제") + "\n";
    r += "8. 가속도센서 민감도: " + SensitivityText(s.gSensorLevel) + "\n";

    r += Section("블랙박스 고급환경 설정 값 정보");
    r += "1. 밝기 값: " + std::to_string(s.brightness) + "\n";
    r += "2. 대비 값: " + std::to_string(s.contrast) + "\n";
    r += "3. 선명도 값: " + std::to_string(s.sharpness) + "\n";
    r += std::string("4. 파일저장영역 파티션 타입: ") +
         PartitionTypeText(s.eventAreaMB, s.manualAreaMB) + "\n";

    r += Section("주차녹화 환경설정 값 정보");
    // Here 0 means automatic switching is on.
    r += std::string("1. 주차모드 자동전환: ") +
         (s.parkingAutoSwitch == 0   ? "사용"
          : s.parkingAutoSwitch == 1 ? "사용안함"
                                     : "") +
         "\n";
    r += std::string("2. 녹화화질: ") +
         (s.parkingQuality == 0   ? "고화질"
          : s.parkingQuality == 1 ? "저화질"
                                  : "") +
         "\n";
    r += std::string("3. 이벤트 감지 방법: ") + DetectText(s.parkingDetect) + "\n";
    r += "4. 감도 설정\n";
    // The stored levels count from the other end: a stored level of 3 prints "8 단계".
    r += " - 충격감도: " + std::to_string(11 - int64_t{s.shockLevel}) + " 단계\n";
    r += " - 움직임 감도: " + std::to_string(11 - int64_t{s.motionLevel}) + " 단계\n";
    r += " - 움직임 감지 영역 설정 값: " + AreaText(s.motionAreaMask) + "\n";
    r += std::string("5. 베터리 전압설정(") + VehicleText(s.recordStopVolt) + ")\n";
    r += " - 녹화종료 전압: " + VoltText(s.recordStopVolt) + "\n";

    r += Section("블랙박스 H/W 상태정보");
    r += "1.GPS 상태: " + HardwareStatusText(s.gpsState) + "\n";
    r += "2.가속도센서 상태: " + HardwareStatusText(s.gSensorState) + "\n";
    r += "3-1.RTC 상태: " + HardwareStatusText(s.rtcState) + "\n";
    // The clock text is added as the camera sent it, up to its first NUL; no line feed is added
    // here.
    r += "3-2. RTC 값: " + in.clockText;
    r += "4.Audio 상태: " + HardwareStatusText(s.audioState) + "\n";
    r += "5.CMOS 상태: " + HardwareStatusText(s.cmosState) + "\n";
    return r;
}

// Each line feed becomes CR LF, for example "a\nb" becomes "a\r\nb". A CR already present before a
// line feed is kept, which gives "\r\r\n".
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

std::string TimestampText(const CameraClock& t) {
    std::string text = FormatClockText(t);
    // Only one trailing line feed is removed from the formatted clock text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace qirano

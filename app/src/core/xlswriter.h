#pragma once
// A one-sheet Excel 97-2003 workbook: BIFF8 records in the "Workbook" stream
// of an OLE2 compound file (the container comes from libgsf).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qirano {

struct XlsSheet {
    std::string name;                 // up to 31 characters, ASCII
    std::vector<std::string> header;  // first row, text cells (ASCII)
    // Following rows, one number cell per column; an empty value leaves its
    // cell blank.
    std::vector<std::vector<std::optional<double>>> rows;
};

// BIFF8 has 16-bit row numbers: the header and at most 65535 data rows.
inline constexpr size_t kXlsMaxRows = 65536;

// Told the index of each data row once its cells are written.
using XlsRowWritten = std::function<void(size_t row)>;

// The BIFF8 record stream of the workbook, or nothing when the sheet does
// not fit (too many rows or columns, a name too long or not ASCII; then no
// row is reported).
std::vector<uint8_t> BuildBiff8Stream(const XlsSheet& sheet, const XlsRowWritten& rowWritten = {});

// The whole compound file holding `stream` as "Workbook". Empty on failure.
std::vector<uint8_t> BuildXlsFile(const std::vector<uint8_t>& stream);

enum class XlsWriteResult { Written, Exists, Failed };

// Creates `path` only if no file of that name exists (never replacing one,
// even one that appears meanwhile) and writes the workbook; a partly written
// file is removed. The name is claimed before any row is written, so an
// existing workbook is refused before the first row is reported.
XlsWriteResult WriteXlsWorkbook(const std::string& path, const XlsSheet& sheet,
                                const XlsRowWritten& rowWritten = {});

}  // namespace qirano

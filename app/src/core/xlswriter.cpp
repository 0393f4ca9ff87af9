#include "core/xlswriter.h"

#include <fcntl.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/filehandle.h"

namespace qirano {
namespace {

// Record numbers of BIFF8.
enum : uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
};

// The cell format every cell uses: the first one after the 15 style formats.
constexpr uint16_t kCellXf = 15;
// Largest record body (without its 4-byte header) BIFF8 allows.
constexpr size_t kMaxRecordBody = 8224;

class Records {
  public:
    void Begin(uint16_t type) {
        start_ = out_.size();
        U16(type);
        U16(0);
    }
    void End() {
        const size_t length = out_.size() - start_ - 4;
        out_[start_ + 2] = static_cast<uint8_t>(length);
        out_[start_ + 3] = static_cast<uint8_t>(length >> 8);
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void F64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // Text of 8-bit characters with a one-byte count (ShortXLUnicodeString).
    void ShortText(const std::string& s) {
        U8(static_cast<uint8_t>(s.size()));
        U8(0);
        Bytes(s.data(), s.size());
    }
    // Text of 8-bit characters with a two-byte count (XLUnicodeString).
    void Text(const std::string& s) {
        U16(static_cast<uint16_t>(s.size()));
        U8(0);
        Bytes(s.data(), s.size());
    }
    size_t Size() const { return out_.size(); }
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t>& Data() { return out_; }

  private:
    std::vector<uint8_t> out_;
    size_t start_ = 0;
};

void Bof(Records& r, uint16_t kind) {
    r.Begin(kBof);
    r.U16(0x0600);  // BIFF8
    r.U16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    r.U16(0x0DBB);  // build
    r.U16(0x07CC);  // year
    r.U32(0);       // file history
    r.U32(0x0006);  // lowest version that can read it: BIFF8
    r.End();
}

void Eof(Records& r) {
    r.Begin(kEof);
    r.End();
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c == 0 || c > 0x7E) return false;
    return true;
}

void Xf(Records& r, bool style, uint8_t usedAttributes) {
    r.Begin(kXf);
    r.U16(0);                        // font 0
    r.U16(0);                        // number format 0 (General)
    r.U16(style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    r.U8(0x20);                      // bottom aligned
    r.U8(0);                         // no rotation
    r.U8(0);                         // no indent
    r.U8(usedAttributes);
    r.U32(0);       // no borders
    r.U32(0);       // border colours
    r.U16(0x20C0);  // pattern colours: automatic
    r.End();
}

}  // namespace

std::vector<uint8_t> BuildBiff8Stream(const XlsSheet& sheet, const XlsRowWritten& rowWritten) {
    const size_t columns = sheet.header.size();
    if (sheet.name.empty() || sheet.name.size() > 31 || !IsAscii(sheet.name)) return {};
    if (columns == 0 || columns > 256 || sheet.rows.size() + 1 > kXlsMaxRows) return {};
    size_t textBytes = 0;
    for (const auto& h : sheet.header) {
        if (h.size() > 255 || !IsAscii(h)) return {};
        textBytes += 3 + h.size();
    }
    if (8 + textBytes > kMaxRecordBody) return {};
    for (const auto& row : sheet.rows)
        if (row.size() > columns) return {};

    Records r;
    // Workbook globals.
    Bof(r, 0x0005);
    r.Begin(kCodepage);
    r.U16(1200);  // UTF-16: text of 8-bit characters is its first plane
    r.End();
    r.Begin(kWindow1);
    const uint16_t window1[9] = {0x0168, 0x001E, 0x3A5C, 0x2328, 0x0038, 0, 0, 1, 0x0258};
    for (uint16_t v : window1)
        r.U16(v);
    r.End();
    for (int i = 0; i < 4; ++i) {  // Excel expects four fonts before the first one used
        r.Begin(kFont);
        r.U16(200);     // 10 points
        r.U16(0);       // plain
        r.U16(0x7FFF);  // automatic colour
        r.U16(400);     // normal weight
        r.U16(0);       // no super/subscript
        r.U8(0);        // no underline
        r.U8(0);        // family
        r.U8(0);        // character set
        r.U8(0);
        r.ShortText("Arial");
        r.End();
    }
    // The 15 style formats Excel expects ("Normal" first), then the cells'.
    for (int i = 0; i < 15; ++i)
        Xf(r, true, i == 0 ? 0x00 : 0xF4);
    Xf(r, false, 0x00);
    r.Begin(kStyle);
    r.U16(0x8000);  // built-in style of XF 0
    r.U8(0);        // "Normal"
    r.U8(0xFF);
    r.End();
    r.Begin(kBoundSheet);
    const size_t sheetOffsetAt = r.Size();
    r.U32(0);  // patched below
    r.U16(0);  // visible worksheet
    r.ShortText(sheet.name);
    r.End();
    const size_t sstStart = r.Size();
    r.Begin(kSst);
    r.U32(static_cast<uint32_t>(columns));
    r.U32(static_cast<uint32_t>(columns));
    for (const auto& h : sheet.header)
        r.Text(h);
    r.End();
    r.Begin(kExtSst);
    r.U16(8);  // strings per bucket
    r.U32(static_cast<uint32_t>(sstStart + 12));
    r.U16(12);
    r.U16(0);
    r.End();
    Eof(r);

    // The sheet.
    r.Patch32(sheetOffsetAt, static_cast<uint32_t>(r.Size()));
    Bof(r, 0x0010);
    r.Begin(kDimensions);
    r.U32(0);
    r.U32(static_cast<uint32_t>(sheet.rows.size() + 1));
    r.U16(0);
    r.U16(static_cast<uint16_t>(columns));
    r.U16(0);
    r.End();
    r.Begin(kWindow2);
    r.U16(0x06B6);  // grid, headers, zeros, outline symbols; selected and shown
    r.U16(0);       // top row
    r.U16(0);       // left column
    r.U32(0x40);    // automatic grid colour
    r.U16(0);
    r.U16(0);
    r.U32(0);
    r.End();
    for (size_t c = 0; c < columns; ++c) {
        r.Begin(kLabelSst);
        r.U16(0);
        r.U16(static_cast<uint16_t>(c));
        r.U16(kCellXf);
        r.U32(static_cast<uint32_t>(c));
        r.End();
    }
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
        for (size_t c = 0; c < sheet.rows[i].size(); ++c) {
            if (!sheet.rows[i][c]) continue;
            r.Begin(kNumber);
            r.U16(static_cast<uint16_t>(i + 1));
            r.U16(static_cast<uint16_t>(c));
            r.U16(kCellXf);
            r.F64(*sheet.rows[i][c]);
            r.End();
        }
        if (rowWritten) rowWritten(i);
    }
    Eof(r);
    // Streams under 4096 bytes would go to the compound file's small-block
    // area, which some readers of workbooks do not accept; the bytes after
    // the last EOF record are never read.
    if (r.Data().size() < 4096) r.Data().resize(4096, 0);
    return std::move(r.Data());
}

std::vector<uint8_t> BuildXlsFile(const std::vector<uint8_t>& stream) {
    static std::once_flag init;
    std::call_once(init, [] { gsf_init(); });
    std::vector<uint8_t> file;
    GsfOutput* memory = gsf_output_memory_new();
    if (memory == nullptr) return file;
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    bool ok = ole != nullptr;
    if (ok) {
        GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
        ok = child != nullptr && gsf_output_write(child, stream.size(), stream.data());
        if (child != nullptr) {
            ok = gsf_output_close(child) && ok;
            g_object_unref(child);
        }
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    if (ok) {
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        const gsf_off_t size = gsf_output_size(memory);
        if (bytes != nullptr && size > 0) file.assign(bytes, bytes + size);
    }
    if (!gsf_output_is_closed(memory)) gsf_output_close(memory);
    g_object_unref(memory);
    return file;
}

XlsWriteResult WriteXlsWorkbook(const std::string& path, const XlsSheet& sheet,
                                const XlsRowWritten& rowWritten) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return errno == EEXIST ? XlsWriteResult::Exists : XlsWriteResult::Failed;
    const std::vector<uint8_t> stream = BuildBiff8Stream(sheet, rowWritten);
    const std::vector<uint8_t> file = stream.empty() ? stream : BuildXlsFile(stream);
    bool ok = !file.empty();
    size_t done = 0;
    while (ok && done < file.size()) {
        const ssize_t n = ::write(fd.get(), file.data() + done, file.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = fd.Close() == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return XlsWriteResult::Failed;
    }
    return XlsWriteResult::Written;
}

}  // namespace qirano

// Writes well-formed conversations as seeds for fuzz_device_replies.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/bch.h"
#include "replies.h"

using namespace qirano;
using namespace qirano::fuzz;

namespace {

// A file that cannot be opened is skipped without any message, so main still returns 0 and the
// seed is simply absent.
void Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means the output directory was not given as the only argument.
    if (argc != 2) return 2;
    const std::string dir = argv[1];

    // Each seed's first byte differs (0, 1, 2, 3); the headers and payloads follow it in order.
    std::vector<uint8_t> settings = {0};
    // The two 264-byte payloads are filled with 1 and then with 2, so the two replies can be told
    // apart.
    PutHeader(settings, 0x21, 0, 264);
    PutBytes(settings, std::vector<uint8_t>(264, 1));
    PutHeader(settings, 0x21, 0, 264);
    PutBytes(settings, std::vector<uint8_t>(264, 2));
    PutHeader(settings, 0x20, 0, 0);
    PutHeader(settings, 0x65, 0, 0);
    const std::string clock = "2011/10/12 - 13:45:30\n";
    // The length is the text's own size, trailing newline included, so it always matches the bytes
    // written next.
    PutHeader(settings, 0x23, 0, static_cast<uint32_t>(clock.size()));
    PutBytes(settings, std::vector<uint8_t>(clock.begin(), clock.end()));
    PutHeader(settings, 0x22, 0, 0);
    PutHeader(settings, 0x25, 1998, 0);
    PutHeader(settings, 0x30, 0, 0);
    Write(dir, "settings", settings);

    std::vector<uint8_t> lists = {1};
    // A zero-filled 84-byte entry: the 23-character name sits at its start, and the zeros after it
    // end the name well before byte 64.
    std::vector<uint8_t> entry(84, 0);
    const std::string name = "inf_20111014_093000.mp4";
    std::copy(name.begin(), name.end(), entry.begin());
    entry[64] = 0x00;
    // Bytes 64 and 65 hold 0x00, 0x10, the same pair that follows the transfer seed's first byte.
    entry[65] = 0x10;
    entry[68] = 7;
    PutHeader(lists, 0x10, 0, 84);
    PutBytes(lists, entry);
    PutHeader(lists, 0x13, 0, 0);
    PutHeader(lists, 0x00, 0, 5);
    // The version text carries its terminating zero, which is why the header's length is 5.
    PutBytes(lists, {'V', '1', '.', '0', 0});
    PutHeader(lists, 0x50, 2, 0);
    PutHeader(lists, 0x32, 0, 0);
    Write(dir, "lists", lists);

    // A 4096-byte continuous recording with its side data; sector 2 has a
    // flipped bit.
    std::vector<uint8_t> transfer = {2, 0x00, 0x10, 0, 0, 0};
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<uint8_t> side;
    // One 16-byte side record per 512-byte sector: 13 parity bytes and 3 zero bytes. With 4096
    // bytes that is 8 sectors, so 128 bytes.
    for (size_t off = 0; off < data.size(); off += 512) {
        uint8_t parity[13];
        ComputeSectorParity(data.data() + off, 512, parity);
        side.insert(side.end(), parity, parity + 13);
        side.insert(side.end(), 3, 0);
    }
    // 1152 bytes of 0xEE padding bring the side data to 128 + 1152 = 1280 bytes.
    side.resize(side.size() + 1152, 0xEE);
    PutHeader(transfer, 0x12, 0, static_cast<uint32_t>(side.size()));
    PutBytes(transfer, side);
    PutHeader(transfer, 0x12, 0, 0);
    PutHeader(transfer, 0x11, 0, static_cast<uint32_t>(data.size()));
    PutBytes(transfer, {1, 0, 0, 0});
    // The bit is flipped after the parity was computed, so sector 2 (byte 1034) no longer matches
    // its side record.
    data[2 * 512 + 10] ^= 4;
    PutBytes(transfer, data);
    Write(dir, "transfer", transfer);

    std::vector<uint8_t> guard = {3};
    PutHeader(guard, 0x50, 4, 0);
    PutHeader(guard, 0x121, 0, 0);
    PutHeader(guard, 0x50, 2, 0);
    PutHeader(guard, 0x121, 1, 0);
    Write(dir, "guard", guard);
    return 0;
}

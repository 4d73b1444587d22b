#include "logdata/reassembly.h"

#include "logdata/data_files.h"

#include <charconv>

namespace nimbrel {

namespace {
void appendNumberTab(std::string& out, long v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, static_cast<size_t>(end - buf));
    out.push_back('\t');
}
}  // namespace

ReassembledLog reassembleLog(std::string_view store, long logPosition,
                             const std::function<void(std::uint64_t)>& progress) {
    ReassembledLog log;
    const size_t length = store.size();
    const size_t blocks =
        length >= BlockDataBytes + 1 ? (length - BlockDataBytes - 1) / StoreBlockLength + 1 : 0;
    // Each record line holds at most 11 numbers of 5 digits and their TABs.
    log.store1.reserve(blocks * BlockDataBytes / LogRecordBytes * 70 + 70);
    // The split comes after record number position / 20, when that quotient is whole.
    const long split = logPosition % LogRecordBytes == 0 ? logPosition / LogRecordBytes : -1;

    std::string* current = &log.store1;
    long number = 1;
    int values = 0;
    std::string line;
    line.reserve(80);
    appendNumberTab(line, number);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t s = b * StoreBlockLength;  // 0-based start of the block's data
        const auto* data = reinterpret_cast<const unsigned char*>(store.data() + s);
        for (int p = 0; p < BlockDataBytes; p += 2) {
            appendNumberTab(line, 128L * data[p + 1] + data[p]);
            if (++values < 10) continue;
            current->append(line);
            current->append("\r\n", 2);
            values = 0;
            if (progress) progress(s + 1);
            ++log.records;
            if (log.records == split) {
                current = &log.store2;
                log.store2.reserve(log.store1.capacity());
            }
            ++number;
            line.clear();
            appendNumberTab(line, number);
        }
    }
    return log;
}

std::string downloadDHeader(int chips, int c9) {
    std::string h = ChipsInstalledPrefix + std::to_string(chips) + "\r\n";
    h += picSampleRateLine(c9) + "\r\n";
    h += "\r\n";
    h += DownloadDColumnHeader;
    h += "\r\n";
    return h;
}

}  // namespace nimbrel

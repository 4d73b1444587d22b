#pragma once
// The downloaded log cut into 20-byte records, one line of ten numbers each, split at the
// unit's log position into the part up to it ("store1.txt") and the part after it
// ("store2.txt"); the download D file lists the second part first: the time sequence.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr int StoreBlockLength = 260;  // 256 data bytes, the unit's CR LF, the line's CR LF
inline constexpr int BlockDataBytes = 256;
inline constexpr int LogRecordBytes = 20;

inline constexpr const char* StoreFileName = "store.txt";
inline constexpr const char* Store1FileName = "store1.txt";
inline constexpr const char* Store2FileName = "store2.txt";

struct ReassembledLog {
    std::string store1;  // records 1 to position / 20, lines ending CR LF
    std::string store2;  // the records after them
    long records = 0;
};

// Cuts the blocks of "store.txt" into record lines. `progress` (optional) gets the start of
// the block of each record written, counted from 1. A partly filled last record is dropped.
ReassembledLog reassembleLog(std::string_view store, long logPosition,
                             const std::function<void(std::uint64_t)>& progress = {});

// The four header lines of the download D file, each ending CR LF.
std::string downloadDHeader(int chips, int c9);

}  // namespace nimbrel

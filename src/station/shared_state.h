#pragma once
// The recording state the graph window reads: whether a recording runs, its count and rate.

namespace nimbrel {

struct RecordingState {
    int RecordingOn = 0;
    long RecordCount = 0;
    double DiskRate = 0;      // seconds between recorded lines, 0 = free run
    double NextDiskTime = 0;  // on the clock's elapsed seconds
};

}  // namespace nimbrel

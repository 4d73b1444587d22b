#pragma once
// Live recording: the live D file from its header to its trailer, and the recorded line that
// every due poll appends.
#include <memory>
#include <string>

namespace nimbrel {

struct Program;
class TextOutput;

// The open live D file of a running recording.
struct LiveRecorder {
    std::unique_ptr<TextOutput> file;
};

// Closes every open file, takes the stamp, creates the live D file (replacing one of that name)
// with its four header lines, and starts the count. Failure when the file cannot be created.
void startLiveRecording(Program& p, LiveRecorder& r);

// The recorded line of a poll: written when a recording runs and its interval has passed.
// Should another command have closed every file meanwhile, the file is opened again and the
// line appended, so the recording never writes to a closed file nor loses its lines.
void recordLine(Program& p, LiveRecorder& r);

// Takes the ending stamp, names the P file (ViewPath = the D file, PFileName = "NimbrelLP " +
// ending stamp + ".txt"), writes the trailer and closes every file. Failure when the trailer
// cannot be written; the recording has ended and the names are set all the same.
void endLiveRecording(Program& p, LiveRecorder& r);

// The question asked when Start Record is clicked.
extern const char* const DownloadQuestion;

}  // namespace nimbrel

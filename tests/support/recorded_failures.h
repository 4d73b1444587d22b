#pragma once
// A failure route for tests: keeps the run-time number of each failure reported.
#include "message/failure_reporter.h"
#include "platform/failure.h"

#include <vector>

namespace nimbrel::test {

struct RecordedFailures : FailureReporter, std::vector<int> {
    void reportFailure(const Failure& failure) override { push_back(failure.number()); }
};

}  // namespace nimbrel::test

#include "message/failure_reporter.h"

#include "platform/failure.h"

#include <cstdio>

namespace nimbrel {

FailureReporter& standardErrorReporter() {
    struct StandardError : FailureReporter {
        void reportFailure(const Failure& f) override {
            std::fprintf(stderr, "error %d: %s\n", f.number(), f.description().c_str());
        }
    };
    static StandardError reporter;
    return reporter;
}

}  // namespace nimbrel

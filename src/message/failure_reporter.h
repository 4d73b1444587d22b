#pragma once
// Where a failure at a file or device boundary goes once the code that met it has done its part:
// the message window in the program, standard error in the tools, a record in tests. The one
// route every subsystem reports through.
namespace nimbrel {

class Failure;

class FailureReporter {
  public:
    virtual ~FailureReporter() = default;
    virtual void reportFailure(const Failure& failure) = 0;
};

// Writes "error N: description" to standard error: the route until a program sets its own.
FailureReporter& standardErrorReporter();

}  // namespace nimbrel

#pragma once
// What a service says of its own work, asked once a second by the alarms' `when` rules
// (archive-stopped, upload-failing). Safe to ask from any thread.
namespace nimbrel {

class ServiceHealth {
  public:
    enum class Kind { Archive, Upload };
    virtual ~ServiceHealth() = default;
    virtual Kind healthKind() const = 0;
    // True while it does not do its work: the archive stopped writing, the last upload failed.
    virtual bool failing() const = 0;
};

}  // namespace nimbrel

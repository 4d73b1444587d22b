#pragma once
// The archive as the web page's history: rows and summaries read through a connection of its
// own, which never waits for the recorder's writes, with the Fahrenheit, mph and Beaufort forms
// computed on the way out.
#include "service/archive.h"
#include "service/history_source.h"

#include <memory>
#include <mutex>
#include <string>

namespace nimbrel {

// The readings of an archive row, named and formed as the CSV export has them.
Readings readingsOfArchiveRow(const ArchiveRow& row);
HistoryRow historyRowOf(const ArchiveRow& row);

class ArchiveHistory : public HistorySource {
  public:
    explicit ArchiveHistory(std::string path, ArchiveStation station = {});
    ~ArchiveHistory() override;

    std::string kind() const override { return "archive"; }
    HistoryPage rows(std::int64_t from, std::int64_t to, std::size_t limit,
                     std::int64_t step) const override;
    std::vector<HistorySummary> summary(std::int64_t from, std::int64_t to) const override;

  private:
    // The reading connection, opened at the first question (the recorder makes the file).
    Archive* archive() const;

    std::string path_;
    ArchiveStation station_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Archive> archive_;
};

}  // namespace nimbrel

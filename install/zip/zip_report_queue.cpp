#include "install/zip/zip_report_queue.h"

#include "install/zip/zip_limits.h"

namespace zip {

void ReportQueue::Add(std::shared_ptr<const ReportedEntry> entry, std::int64_t position,
                      FileWriter::Progress mark) {
    held_.push_back({std::move(entry), position, mark});
    DeliverDone();
    writer_.Check();
    // Only a report whose work is all queued can be waited for: the decoder may still hold the data of
    // the others.
    while (held_.size() > kMaxHeldReports) {
        const FileWriter::Progress queued = writer_.Queued();
        const FileWriter::Progress& oldest = held_.front().mark;
        if (oldest.jobs > queued.jobs || oldest.bytes > queued.bytes || oldest.files > queued.files) break;
        writer_.WaitFor(oldest);
        DeliverDone();
    }
}

void ReportQueue::DeliverAll() {
    while (!held_.empty()) {
        writer_.WaitFor(held_.front().mark);
        DeliverDone();
    }
}

void ReportQueue::DeliverDone() {
    while (!held_.empty() && writer_.Reached(held_.front().mark)) {
        const Held report = std::move(held_.front());
        held_.pop_front();
        deliver_(*report.entry, report.position);
    }
}

} // namespace zip

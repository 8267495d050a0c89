#pragma once

#include "install/zip/zip_file_writer.h"
#include "install/zip/zip_header.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace zip {

// What a progress report names: the destination as the entry spells it and the entry's local header.
struct ReportedEntry {
    std::filesystem::path fileName;
    TZipHeader header;
};

// Progress reports held back until the file work they speak of is done, then delivered in order: a
// report of position P comes once its file exists with at least P bytes written, and a file's last
// report once it is closed. The writer works behind
// the decoder, so a report made at once could name a file the system then refuses, or data a full disk
// never takes.
class ReportQueue {
public:
    using Deliver = std::function<void(const ReportedEntry& entry, std::int64_t position)>;

    ReportQueue(FileWriter& writer, Deliver deliver) : writer_(writer), deliver_(std::move(deliver)) {}

    // Holds the report until the writer reaches `mark`, then delivers every held report that is done.
    // Rethrows the writer's failure.
    void Add(std::shared_ptr<const ReportedEntry> entry, std::int64_t position, FileWriter::Progress mark);
    // Delivers, in order, the held reports whose work is done; after a failure, those done before it.
    void DeliverDone();
    // Delivers the rest once the writer has finished.
    void DeliverAll();

private:
    struct Held {
        std::shared_ptr<const ReportedEntry> entry;
        std::int64_t position;
        FileWriter::Progress mark;
    };
    FileWriter& writer_;
    Deliver deliver_;
    std::deque<Held> held_;
};

} // namespace zip

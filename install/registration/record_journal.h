// The record written ahead of the extraction: every folder and file goes into the record before it is
// created, so that a record never misses a file the installation wrote, whenever it stops.
#pragma once

#include "base/sync.h"
#include "install/registration/install_record.h"
#include "install/zip/zip_creation_log.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class RecordJournal final : public zip::CreationLog {
public:
    // `record` holds what the record file holds already and learns every new entry; `store` appends text
    // to the record file (raising when it cannot). Lines are stored in batches: all that the extraction has
    // queued by the time the first of them is about to be created, so that a package of thousands of small
    // files costs a few dozen writes rather than one a file.
    RecordJournal(InstallRecord& record, std::function<void(std::string_view)> store)
        : record_(record), store_(std::move(store)) {}

    std::uint64_t Add(const zip::Place& place, std::optional<std::uint64_t> fileSize) override;
    void StoreThrough(std::uint64_t mark) override;

private:
    Mutex mutex_;
    InstallRecord& record_;
    std::function<void(std::string_view)> store_;
    std::string pending_;      // lines not yet stored
    std::uint64_t added_ = 0;  // marks handed out
    std::uint64_t stored_ = 0; // every mark up to this one is stored
};

/*
 * Collects saves whose renames are done, then flushes their directories and writes any flush error
 * into the saves it returns.
 */
#include "cfg/SaveBatch.h"

#include <map>
#include <utility>

namespace Vela {

void SaveBatch::Add(u64 category, const std::wstring& path, const SaveFailure& outcome) {
    saves_.push_back(Save{category, path, outcome});
}

std::vector<SaveBatch::Save> SaveBatch::Flush() {
    std::map<std::string, int> flushed;  // directory to the errno of its flush
    for (Save& save : saves_) {
        auto done = flushed.find(save.outcome.directory);
        if (done == flushed.end()) {
            // The errno is stored even when the flush fails, so three saves in one directory cost
            // one flush and all three get its error.
            done = flushed.emplace(save.outcome.directory, FlushDirectory(save.outcome.directory))
                       .first;
        }
        if (done->second != 0) {
            save.outcome.step = SaveFailure::kFlushDirectory;
            save.outcome.error = done->second;
        }
    }
    std::vector<Save> saves;
    saves.swap(saves_);
    return saves;
}

}  // namespace Vela

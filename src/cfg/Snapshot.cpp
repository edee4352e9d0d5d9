/*
 * Serialises an object to XML held in memory and, on request, loads it back.
 */
#include "cfg/Snapshot.h"

#include <vela/Result.h>

#include "cfg/CfgIo.h"

namespace Vela {

void Snapshot::Take(CfgData& object) {
    // If the document cannot be begun, a fresh snapshot keeps its null bytes_, and Restore then
    // returns false.
    if (writer_.BeginDocument()) {
        object.SaveXml(&writer_);
        writer_.EndDocument();
        bytes_ = writer_.GetXmlBuffer(size_);
    }
}

bool Snapshot::Restore(CfgData& object) noexcept {
    if (bytes_ == nullptr) {
        return false;
    }
    try {
        RestoringLoad restoring;
        ScopedPending<RestoringLoad> scope(&restoring);
        return object.Load(const_cast<unsigned char*>(bytes_), size_) == Result::kOk;
    } catch (...) {
        return false;
    }
}

}  // namespace Vela

#include <vela/cfg/CfgXmlWriter.h>

#include "cfg/CfgFrame.h"

namespace Vela {

CfgXmlWriter::CfgXmlWriter() : rootOpen(0) {}

CfgXmlWriter::CfgXmlWriter(const CfgXmlWriter& other) = default;

CfgXmlWriter::~CfgXmlWriter() = default;

int CfgXmlWriter::BeginDocument() {
    if (!VelaXmlWriter::BeginDocument()) {
        return 0;
    }
    rootOpen = BeginElement(cfgframe::kRootName);
    if (!rootOpen) {
        return 0;
    }
    // A refused version leaves the root open, so EndDocument still closes it.
    return WriteAttribute(cfgframe::kVersionName, cfgframe::kVersionValue);
}

int CfgXmlWriter::EndDocument() {
    if (rootOpen) {
        EndElement();
    }
    VelaXmlWriter::EndDocument();
    rootOpen = 0;
    return 1;
}

void CfgXmlWriter::Close() {
    VelaXmlWriter::Close();
    rootOpen = 0;
}

}  // namespace Vela

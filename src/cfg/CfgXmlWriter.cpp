#include <vela/cfg/CfgXmlWriter.h>

#include <cassert>

#include "cfg/CfgFrame.h"

namespace Vela {

CfgXmlWriter::CfgXmlWriter() : rootOpen(0) {}

CfgXmlWriter::CfgXmlWriter(const CfgXmlWriter& other) = default;

CfgXmlWriter::~CfgXmlWriter() = default;

int CfgXmlWriter::BeginDocument() {
    if (!VelaXmlWriter::BeginDocument()) {
        return 0;
    }
    // A fresh document always takes the root and its version.
    rootOpen = BeginElement(cfgframe::kRootName);
    const int versioned =
        rootOpen && WriteAttribute(cfgframe::kVersionName, cfgframe::kVersionValue);
    assert(versioned);
    return versioned;
}

int CfgXmlWriter::EndDocument() {
    // Finishing closes whatever is still open, the root included; an
    // EndElement here would be refused when the content closed the root.
    VelaXmlWriter::EndDocument();
    rootOpen = 0;
    return 1;
}

void CfgXmlWriter::Close() {
    VelaXmlWriter::Close();
    rootOpen = 0;
}

}  // namespace Vela

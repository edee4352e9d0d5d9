/*
 * Passes beginning, ending and closing a document on to other methods.
 */
#include <vela/platform/VelaXmlWriter.h>

namespace Vela {

VelaXmlWriter::VelaXmlWriter() = default;
VelaXmlWriter::VelaXmlWriter(const VelaXmlWriter& other) = default;
VelaXmlWriter& VelaXmlWriter::operator=(const VelaXmlWriter& other) = default;
VelaXmlWriter::~VelaXmlWriter() = default;

int VelaXmlWriter::EndDocument() {
    return FinishDocument();
}
void VelaXmlWriter::Close() {
    DropDocument();
}
int VelaXmlWriter::BeginDocument() {
    // The qualifier names the base method directly, so this call cannot come back here.
    return XmlWriter::BeginDocument("UTF-8");
}

}  // namespace Vela

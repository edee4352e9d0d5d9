#include <vela/cfg/CfgData.h>

#include <cstring>

namespace Vela {

namespace {

// Hands the content of a parsed document to the object; 1 when the document
// is not a configuration document with content.
int LoadContent(CfgData& data, CfgXmlReader& reader) {
    XmlReader::Element* content = reader.GetRootElement();
    if (content == nullptr) {
        return 1;
    }
    return data.LoadXml(&reader, content);
}

// Builds the whole document in `writer`. False when it could not be begun;
// a failure inside SaveXml does not stop the document from being finished.
bool WriteDocument(CfgData& data, CfgXmlWriter& writer) {
    if (!writer.BeginDocument()) {
        return false;
    }
    data.SaveXml(&writer);
    writer.EndDocument();
    return true;
}

}  // namespace

CfgData::CfgData(u64 category) : category_(category) {}

CfgData::CfgData(const CfgData& other) = default;

CfgData& CfgData::operator=(const CfgData& other) = default;

CfgData::~CfgData() = default;

u64 CfgData::GetCategory() const {
    return category_;
}

int CfgData::Load(unsigned char* buffer, u64 size) {
    Reset();
    CfgXmlReader reader;
    if (!reader.Load(buffer, size)) {
        return 1;
    }
    return LoadContent(*this, reader);
}

int CfgData::Load(const std::wstring& path) {
    Reset();
    CfgXmlReader reader;
    if (!reader.Load(path)) {
        return 1;
    }
    return LoadContent(*this, reader);
}

int CfgData::Save(unsigned char*& buffer, u64& size) {
    CfgXmlWriter writer;
    if (!WriteDocument(*this, writer)) {
        return 1;
    }
    u64 length = 0;
    const unsigned char* document = writer.GetXmlBuffer(length);
    if (document == nullptr || length == 0) {
        return 1;
    }
    // The caller owns the copy and frees it with delete[]; the writer's
    // bytes die with the writer.
    unsigned char* copy = new unsigned char[length];
    std::memcpy(copy, document, length);
    buffer = copy;
    size = length;
    return 0;
}

int CfgData::Save(const std::wstring& path) {
    CfgXmlWriter writer;
    if (!WriteDocument(*this, writer)) {
        return 1;
    }
    return writer.Save(path) ? 0 : 1;
}

}  // namespace Vela

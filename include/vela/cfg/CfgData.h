// CfgData is the abstract base of every configuration object. An object
// belongs to one category, fixed when it is made, and reads and writes itself
// as a configuration document in a file or a memory buffer. The concrete
// classes, one per category, belong to the host: they write and read the
// content inside the document's frame through LoadXml and SaveXml.
//
// CfgData takes no lock: one object must not be loaded, saved or changed by
// two threads at once.

#ifndef VELA_CFG_CFGDATA_H_
#define VELA_CFG_CFGDATA_H_

#include <string>

#include <vela/cfg/CfgXmlReader.h>
#include <vela/cfg/CfgXmlWriter.h>
#include <vela/platform/Types.h>

namespace Vela {

/// Abstract configuration object of one category.
class VELA_EXPORT CfgData {
public:
    /// Copies the category; the content belongs to the concrete class.
    CfgData(const CfgData& other);
    CfgData& operator=(const CfgData& other);
    virtual ~CfgData();

    /// Resets the object, then loads it from the `size` bytes at `buffer`,
    /// which stay the caller's. 0, the nonzero result of LoadXml, or 1 when
    /// the bytes are not a configuration document.
    virtual int Load(unsigned char* buffer, u64 size);
    /// The same for the document in the file at `path`.
    virtual int Load(const std::wstring& path);
    /// 0 with `buffer` set to a new array (made with new[], the caller's to
    /// delete[]) of `size` bytes holding the document; 1 when no document was
    /// made, with `buffer` and `size` untouched.
    virtual int Save(unsigned char*& buffer, u64& size);
    /// 0 when the document was written to the file at `path`; 1 otherwise.
    virtual int Save(const std::wstring& path);

    /// Writes the object's file name, relative to the configuration
    /// directory, into `name`.
    virtual void GetFileName(std::wstring& name) = 0;
    /// Nonzero when `other` holds the same configuration as this object.
    virtual int IsEqual(const CfgData* other) = 0;
    /// Copies the content of an object of the same category: 0, or 104 for a
    /// null or foreign object. The library never calls it.
    virtual int CopyFrom(const CfgData* other) = 0;
    /// A new object of the same category and content, owned by the caller,
    /// or null.
    virtual CfgData* Clone() = 0;
    /// Sets the content to its factory defaults, in place.
    virtual void InitDefault() = 0;
    /// Empties the content; every Load calls it first.
    virtual void Reset() = 0;
    /// Fills the content from `element`, the root's first child element.
    /// 0 on success, another result code otherwise. Must not keep `reader` or
    /// `element`: both are gone when Load returns.
    virtual int LoadXml(CfgXmlReader* reader, XmlReader::Element* element) = 0;
    /// Writes the content into the open root element, closing every element
    /// it opens. It must write at least one element to load again.
    virtual void SaveXml(CfgXmlWriter* writer) = 0;

    /// The object's category.
    u64 GetCategory() const;

protected:
    explicit CfgData(u64 category);

private:
    u64 category_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGDATA_H_

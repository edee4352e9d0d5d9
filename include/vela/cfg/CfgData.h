#ifndef VELA_CFG_CFGDATA_H_
#define VELA_CFG_CFGDATA_H_

#include <string>

#include <vela/cfg/CfgXmlReader.h>
#include <vela/cfg/CfgXmlWriter.h>
#include <vela/platform/Types.h>

namespace Vela {

/// Abstract base of every configuration object.
///
/// An object belongs to one category, fixed when it is made, and reads and
/// writes itself as a configuration document (root "Configuration" with
/// "Version" 1) in a file or a memory buffer. The concrete classes, one per
/// category, belong to the host: they read and write the content inside the
/// document's frame through LoadXml() and SaveXml().
///
/// CfgData takes no lock: one object must not be loaded, saved or changed by
/// two threads at once. Every Load and Save makes its own document reader or
/// writer, so distinct objects may be used on distinct threads.
///
/// Exceptions: Load and Save may throw std::bad_alloc, and let through what
/// the concrete class throws from Reset, LoadXml or SaveXml; the object then
/// holds what those left, and no file is written. (CfgMgr gives a held object
/// back the content it had when a reload fails or throws.)
class VELA_EXPORT CfgData {
  public:
    /// Copies the category; the content is the concrete class's to copy.
    CfgData(const CfgData& other);
    /// Copies the category; the content is the concrete class's to copy.
    CfgData& operator=(const CfgData& other);
    /// Does nothing of its own; concrete objects are destroyed through it.
    virtual ~CfgData();

    /// Loads the object from the configuration document in the `size` bytes
    /// at `buffer`, which are only read and stay the caller's.
    ///
    /// Calls Reset() first, whatever follows, then LoadXml() with the root's
    /// first child element.
    /// @return 0; 1 when the bytes are not a document the reader accepts,
    ///         not a configuration document of version 1, or its root has no
    ///         child element (LoadXml is then not called); otherwise the
    ///         nonzero result of LoadXml, unchanged.
    virtual int Load(unsigned char* buffer, u64 size);
    /// Loads the object from the configuration document in the file at
    /// `path`, as Load(unsigned char*, u64) does.
    /// @return 0; 1 when the file cannot be read or is not a configuration
    ///         document; otherwise the nonzero result of LoadXml.
    virtual int Load(const std::wstring& path);
    /// Saves the object as a configuration document into a new byte array.
    ///
    /// On success `buffer` points to an array of `size` bytes made with
    /// `new[]`; the caller owns it and frees it with `delete[]`. A value that
    /// `buffer` held before is overwritten, not freed.
    /// @return 0; 1 when no document was made, or the writer refused a name
    ///         or value that SaveXml wrote, with `buffer` and `size` left as
    ///         they were.
    virtual int Save(unsigned char*& buffer, u64& size);
    /// Saves the object as a configuration document to the file at `path`,
    /// replacing it atomically and durably.
    /// @return 0 when the file was written; 1 otherwise (the writer refused a
    ///         name or value, or the file could not be written: the old file
    ///         is then as it was, but for a failed directory flush, which
    ///         comes after the new document is in place).
    virtual int Save(const std::wstring& path);

    /// Writes into `name` the file name of the object's document, relative
    /// to the configuration directory.
    virtual void GetFileName(std::wstring& name) = 0;
    /// Compares the content with `other`.
    /// @return nonzero when `other` holds the same configuration; 0 otherwise.
    virtual int IsEqual(const CfgData* other) = 0;
    /// Copies the content of `other`, an object of the same category. The
    /// library never calls it.
    /// @return 0; 104 when `other` is null or a foreign object.
    virtual int CopyFrom(const CfgData* other) = 0;
    /// Makes a copy of the object.
    /// @return a new object of the same category and content, owned by the
    ///         caller (delete it); or null.
    virtual CfgData* Clone() = 0;
    /// Sets the content to its factory defaults, in place.
    virtual void InitDefault() = 0;
    /// Empties the content; every Load calls it first.
    virtual void Reset() = 0;
    /// Fills the content from `element`, the first child element of the
    /// document's root, reading through `reader`. Neither may be kept: both
    /// are gone when Load returns.
    /// @return 0 on success; any other result code is passed on by Load.
    virtual int LoadXml(CfgXmlReader* reader, XmlReader::Element* element) = 0;
    /// Writes the content into the open root element through `writer`,
    /// closing every element it opens. It must write at least one element for
    /// the document to load again. A name or value the writer refuses (an
    /// invalid name, a character XML cannot carry) fails the whole save.
    virtual void SaveXml(CfgXmlWriter* writer) = 0;

    /// The object's category.
    u64 GetCategory() const;

  protected:
    /// Makes an object of `category`; the only way to make one.
    explicit CfgData(u64 category);

  private:
    u64 category_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGDATA_H_

// The example host's configuration classes: one per category, each kept in
// its own file in the configuration directory as a single element whose
// attributes are the fields.

#ifndef VELA_EXAMPLES_HOST_HOSTCFG_H_
#define VELA_EXAMPLES_HOST_HOSTCFG_H_

#include <string>

#include <vela/Result.h>
#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>

namespace host {

enum Category : Vela::u64 { kNetwork = 1, kRecording = 2, kStorage = 3, kDisplay = 4 };

// For the transcript; the example's texts are all ASCII.
std::string CategoryName(Vela::u64 category);
std::string Narrow(const std::wstring& text);

// What the host adds to every configuration class: a one-line summary for
// its transcript.
class HostCfg : public Vela::CfgData {
  public:
    virtual std::string Summary() const = 0;

  protected:
    explicit HostCfg(Vela::u64 category) : CfgData(category) {}
};

// Comparison, copying, cloning and emptying for classes that are plain
// values: Self needs a default constructor (the empty content), copies and ==.
template <typename Self, Vela::u64 Category>
class ValueCfg : public HostCfg {
  public:
    static constexpr Vela::u64 kCategory = Category;

    int IsEqual(const Vela::CfgData* other) override {
        auto* same = dynamic_cast<const Self*>(other);
        return same != nullptr && *same == Me();
    }
    int CopyFrom(const Vela::CfgData* other) override {
        auto* same = dynamic_cast<const Self*>(other);
        if (same == nullptr) {
            return Vela::Result::kBadArgument;
        }
        Me() = *same;
        return 0;
    }
    Vela::CfgData* Clone() override { return new Self(Me()); }
    void Reset() override { Me() = Self(); }

  protected:
    ValueCfg() : HostCfg(Category) {}

  private:
    Self& Me() { return static_cast<Self&>(*this); }
};

class NetworkCfg : public ValueCfg<NetworkCfg, kNetwork> {
  public:
    std::wstring address;
    int port = 0;
    bool dhcp = false;

    void GetFileName(std::wstring& name) override { name = L"network.xml"; }
    void InitDefault() override;
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override;
    void SaveXml(Vela::CfgXmlWriter* writer) override;
    std::string Summary() const override;
    bool operator==(const NetworkCfg& other) const;
};

class RecordingCfg : public ValueCfg<RecordingCfg, kRecording> {
  public:
    std::wstring start;  // daily, "HH:MM"
    std::wstring stop;
    int retentionDays = 0;

    void GetFileName(std::wstring& name) override { name = L"recording.xml"; }
    void InitDefault() override;
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override;
    void SaveXml(Vela::CfgXmlWriter* writer) override;
    std::string Summary() const override;
    bool operator==(const RecordingCfg& other) const;
};

class StorageCfg : public ValueCfg<StorageCfg, kStorage> {
  public:
    std::wstring path;  // where recordings go
    int quotaGb = 0;
    bool overwriteOldest = false;

    void GetFileName(std::wstring& name) override { name = L"storage.xml"; }
    void InitDefault() override;
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override;
    void SaveXml(Vela::CfgXmlWriter* writer) override;
    std::string Summary() const override;
    bool operator==(const StorageCfg& other) const;
};

class DisplayCfg : public ValueCfg<DisplayCfg, kDisplay> {
  public:
    int columns = 0;  // of the live-view grid
    int rows = 0;
    bool showClock = false;

    void GetFileName(std::wstring& name) override { name = L"display.xml"; }
    void InitDefault() override;
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override;
    void SaveXml(Vela::CfgXmlWriter* writer) override;
    std::string Summary() const override;
    bool operator==(const DisplayCfg& other) const;
};

// Registered with the factory, which owns it from then on.
template <typename T>
class CreatorOf : public Vela::CfgDataCreator {
  public:
    Vela::u64 GetCategory() override { return T::kCategory; }
    Vela::CfgData* NewCfgData() override { return new T; }
};

}  // namespace host

#endif  // VELA_EXAMPLES_HOST_HOSTCFG_H_

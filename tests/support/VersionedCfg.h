// A configuration class whose every version is identifiable and checkable.
//
// Version v of category c holds `items` values computed from (c, v, index),
// stored under a stamp with the version and a checksum of the values. A file
// read back can therefore be told to be one complete version, and which one,
// or torn: IsComplete() recomputes what version v must hold and compares.

#ifndef VELA_TESTS_SUPPORT_VERSIONEDCFG_H_
#define VELA_TESTS_SUPPORT_VERSIONEDCFG_H_

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>

namespace vela_test {

using Vela::u64;

inline u64 Mix(u64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

/// Sixteen hex digits; by hand, since the crash test builds every version
/// twice (saver and judge) and swprintf would dominate its time.
inline void AppendHex(std::wstring& out, u64 x) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4)
        out += kDigits[(x >> shift) & 0xF];
}

/// About 80 characters, mostly hex, with characters that need escaping or
/// take several UTF-8 bytes sprinkled in, so large files exercise the
/// escaping and conversion paths too.
inline std::wstring ItemValue(u64 category, u64 version, u64 index) {
    static const wchar_t* const kAwkward[] = {L"&", L"<",      L">",          L"\"",
                                              L"'", L"\u00e9", L"\U0001F600", L"\t"};
    std::wstring value = std::to_wstring(version) + L':';
    value.reserve(96);
    u64 h = Mix(category * 0x100000001B3ULL ^ Mix(version) ^ (index << 20));
    for (int word = 0; word < 4; ++word) {
        AppendHex(value, h);
        value += kAwkward[h % 8];
        h = Mix(h);
    }
    return value;
}

inline u64 Checksum(const std::vector<std::wstring>& values) {
    u64 sum = 0xCBF29CE484222325ULL;
    for (const std::wstring& value : values) {
        for (wchar_t c : value)
            sum = (sum ^ static_cast<u64>(c)) * 0x100000001B3ULL;
        sum = (sum ^ 0xFF) * 0x100000001B3ULL;
    }
    return sum;
}

class VersionedCfg : public Vela::CfgData {
  public:
    static constexpr u64 kNoVersion = ~u64{0};
    /// 10,000 values make a file of about 1 MB.
    static constexpr u64 kItemsPerMegabyte = 10000;

    VersionedCfg(u64 category, std::wstring file, u64 items)
        : CfgData(category), file_(std::move(file)), items_(items) {}

    /// Fills the object with version `v` of its category.
    void SetVersion(u64 v) {
        version = v;
        values.clear();
        values.reserve(items_);
        for (u64 i = 0; i < items_; ++i)
            values.push_back(ItemValue(GetCategory(), v, i));
        checksum = Checksum(values);
    }

    /// True when the values are as many as a version holds and match the
    /// checksum stored beside them.
    bool IsWhole() const {
        return version != kNoVersion && values.size() == items_ && checksum == Checksum(values);
    }

    /// True when the content is exactly version `version`, nothing torn.
    bool IsComplete() const {
        if (!IsWhole())
            return false;
        VersionedCfg expected(GetCategory(), file_, items_);
        expected.SetVersion(version);
        return values == expected.values;
    }

    void GetFileName(std::wstring& name) override { name = file_; }
    int IsEqual(const CfgData* other) override {
        const auto* o = dynamic_cast<const VersionedCfg*>(other);
        return o != nullptr && o->GetCategory() == GetCategory() && o->version == version &&
               o->values == values;
    }
    int CopyFrom(const CfgData* other) override {
        const auto* o = dynamic_cast<const VersionedCfg*>(other);
        if (o == nullptr || o->GetCategory() != GetCategory())
            return 104;
        version = o->version;
        checksum = o->checksum;
        values = o->values;
        return 0;
    }
    CfgData* Clone() override { return new VersionedCfg(*this); }
    void InitDefault() override { SetVersion(0); }
    void Reset() override {
        version = kNoVersion;
        checksum = 0;
        values.clear();
    }

    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* stamp) override {
        std::wstring name, key, text;
        if (!reader->GetElement(stamp, name) || name != L"Stamp")
            return 2;
        for (auto* a = reader->GetFirstAttribute(stamp); a != nullptr;
             a = reader->NextAttribute(a)) {
            if (!reader->GetAttribute(a, key, text))
                return 3;
            if (key == L"version")
                version = std::wcstoull(text.c_str(), nullptr, 10);
            else if (key == L"checksum")
                checksum = std::wcstoull(text.c_str(), nullptr, 16);
        }
        std::wstring itemName = L"I";
        Vela::XmlReader::Element* items = reader->NextElement(stamp, nullptr);
        for (auto* e = reader->ChildElement(items, &itemName); e != nullptr;
             e = reader->NextElement(e, &itemName)) {
            auto* a = reader->GetFirstAttribute(e);
            if (!reader->GetAttribute(a, key, text))
                return 4;
            values.push_back(text);
        }
        return 0;
    }

    void SaveXml(Vela::CfgXmlWriter* writer) override {
        std::wstring hex;
        AppendHex(hex, checksum);
        writer->BeginElement(L"Stamp");
        writer->WriteAttribute(L"version", std::to_wstring(version));
        writer->WriteAttribute(L"checksum", hex);
        writer->EndElement();
        writer->BeginElement(L"Items");
        for (const std::wstring& value : values) {
            writer->BeginElement(L"I");
            writer->WriteAttribute(L"v", value);
            writer->EndElement();
        }
        writer->EndElement();
    }

    u64 version = kNoVersion;
    u64 checksum = 0;
    std::vector<std::wstring> values;

  private:
    std::wstring file_;
    u64 items_;
};

class VersionedCreator : public Vela::CfgDataCreator {
  public:
    VersionedCreator(u64 category, std::wstring file, u64 items)
        : category_(category), file_(std::move(file)), items_(items) {}
    u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override { return new VersionedCfg(category_, file_, items_); }

  private:
    u64 category_;
    std::wstring file_;
    u64 items_;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_VERSIONEDCFG_H_

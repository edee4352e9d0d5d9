// SampleCfg is a small concrete configuration object for tests. Its content is
// one <Sample value="..."> element with an <Item text="..."/> child per entry
// of `items`. It can be told to misbehave in the ways the library must
// survive, and records comparisons and its own destruction in an optional
// Journal shared between objects. SampleCreator makes them for a factory.

#ifndef VELA_TESTS_SUPPORT_SAMPLECFG_H_
#define VELA_TESTS_SUPPORT_SAMPLECFG_H_

#include <string>
#include <utility>
#include <vector>

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>

namespace vela_test {

// Events across objects, in the order they happened: "A==B" when A's IsEqual
// was asked about B, "~A" when A was destroyed.
struct Journal {
    std::vector<std::string> events;
};

class SampleCfg : public Vela::CfgData {
  public:
    enum class CloneKind { kCopy, kNull, kSelf, kOtherCategory };

    explicit SampleCfg(Vela::u64 category, std::wstring value = L"", Journal* journal = nullptr,
                       std::string tag = "")
        : CfgData(category), value(std::move(value)), journal(journal), tag(std::move(tag)) {}
    SampleCfg(const SampleCfg&) = default;
    SampleCfg& operator=(const SampleCfg&) = default;
    ~SampleCfg() override { Record("~" + tag); }

    // Content.
    std::wstring value;
    std::vector<std::wstring> items;

    // Behaviour.
    std::wstring fileName = L"sample.xml";
    int loadXmlResult = 0;          // LoadXml reads the content, then answers this
    bool writeContent = true;       // false: SaveXml writes nothing
    bool closeWhileSaving = false;  // true: SaveXml drops the writer's document
    CloneKind cloneKind = CloneKind::kCopy;
    int equalAnswer = -1;  // >= 0: IsEqual answers this instead of comparing

    // The name of the element LoadXml was given; empty when it was not called.
    std::wstring loadedElement;

    Journal* journal;
    std::string tag;

    void GetFileName(std::wstring& name) override { name = fileName; }

    int IsEqual(const CfgData* other) override {
        const auto* sample = dynamic_cast<const SampleCfg*>(other);
        Record(tag + "==" + (sample != nullptr ? sample->tag : "?"));
        if (equalAnswer >= 0) {
            return equalAnswer;
        }
        return sample != nullptr && SameContent(*sample) ? 1 : 0;
    }

    int CopyFrom(const CfgData* other) override {
        const auto* sample = dynamic_cast<const SampleCfg*>(other);
        if (sample == nullptr || sample->GetCategory() != GetCategory()) {
            return 104;
        }
        value = sample->value;
        items = sample->items;
        return 0;
    }

    CfgData* Clone() override {
        switch (cloneKind) {
            case CloneKind::kNull:
                return nullptr;
            case CloneKind::kSelf:
                return this;
            case CloneKind::kOtherCategory:
                return new SampleCfg(GetCategory() + 1, value, journal, tag + "'");
            case CloneKind::kCopy:
                break;
        }
        auto* clone = new SampleCfg(GetCategory(), value, journal, tag + "'");
        clone->items = items;
        return clone;
    }

    void InitDefault() override {
        value = L"default";
        items.clear();
    }

    void Reset() override {
        value.clear();
        items.clear();
    }

    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        reader->GetElement(element, loadedElement);
        if (loadedElement == L"Sample") {
            ReadValue(reader, element);
            ReadItems(reader, element);
        }
        return loadXmlResult;
    }

    void SaveXml(Vela::CfgXmlWriter* writer) override {
        if (closeWhileSaving) {
            writer->Close();
            return;
        }
        if (!writeContent) {
            return;
        }
        writer->BeginElement(L"Sample");
        writer->WriteAttribute(L"value", value);
        for (const std::wstring& item : items) {
            writer->BeginElement(L"Item");
            writer->WriteAttribute(L"text", item);
            writer->EndElement();
        }
        writer->EndElement();
    }

  private:
    bool SameContent(const SampleCfg& other) const {
        return other.GetCategory() == GetCategory() && other.value == value && other.items == items;
    }

    void ReadValue(Vela::XmlReader* reader, Vela::XmlReader::Element* element) {
        std::wstring name, text;
        for (auto* a = reader->GetFirstAttribute(element); a != nullptr;
             a = reader->NextAttribute(a)) {
            if (reader->GetAttribute(a, name, text) && name == L"value") {
                value = text;
            }
        }
    }

    void ReadItems(Vela::XmlReader* reader, Vela::XmlReader::Element* element) {
        std::wstring itemName = L"Item", name, text;
        for (auto* item = reader->ChildElement(element, &itemName); item != nullptr;
             item = reader->NextElement(item, &itemName)) {
            auto* a = reader->GetFirstAttribute(item);
            if (reader->GetAttribute(a, name, text) && name == L"text") {
                items.push_back(text);
            }
        }
    }

    void Record(const std::string& event) {
        if (journal != nullptr) {
            journal->events.push_back(event);
        }
    }
};

// Makes SampleCfg objects of one category that keep their file as `fileName`.
class SampleCreator : public Vela::CfgDataCreator {
  public:
    SampleCreator(Vela::u64 category, std::wstring fileName)
        : category_(category), fileName_(std::move(fileName)) {}
    Vela::u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override {
        auto* sample = new SampleCfg(category_);
        sample->fileName = fileName_;
        return sample;
    }

  private:
    Vela::u64 category_;
    std::wstring fileName_;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_SAMPLECFG_H_

// A configuration class that reads everything a document offers: every
// element of the content, every attribute, through every look-up the reader
// has. The hostile-input test, the corpus replay and the fuzz target load
// arbitrary bytes through it, and check what holds for any input: the
// reader's look-ups agree with each other, and a document that loads is
// written back and read again unchanged.

#ifndef VELA_TESTS_SUPPORT_WALKINGCFG_H_
#define VELA_TESTS_SUPPORT_WALKINGCFG_H_

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <vela/cfg/CfgData.h>

namespace vela_test {

using Vela::u64;
using Vela::XmlReader;

struct WalkedAttribute {
    bool readable = false;
    std::wstring name, value;
    bool operator==(const WalkedAttribute& o) const {
        return readable == o.readable && name == o.name && value == o.value;
    }
};

struct WalkedElement {
    u64 depth = 0;  // 1 for the content's top level
    bool readable = false;
    std::wstring name;
    std::vector<WalkedAttribute> attributes;
    bool operator==(const WalkedElement& o) const {
        return depth == o.depth && readable == o.readable && name == o.name &&
               attributes == o.attributes;
    }
};

class WalkingCfg : public Vela::CfgData {
  public:
    /// With `keep` false only the counts are kept, for documents too large
    /// to hold twice.
    explicit WalkingCfg(bool keep = true) : CfgData(0), keep_(keep) {}

    u64 elements = 0, attributes = 0, unreadable = 0, deepest = 0;
    std::vector<WalkedElement> walked;  // document order, when kept
    std::vector<std::string> problems;  // look-ups that disagree
    std::wstring needle;                // text that must never be read
    bool sawNeedle = false;

    void GetFileName(std::wstring& name) override { name = L"walked.xml"; }
    int IsEqual(const CfgData* other) override {
        const auto* o = dynamic_cast<const WalkingCfg*>(other);
        return o != nullptr && o->walked == walked;
    }
    int CopyFrom(const CfgData* other) override {
        const auto* o = dynamic_cast<const WalkingCfg*>(other);
        if (o == nullptr)
            return 104;
        walked = o->walked;
        return 0;
    }
    CfgData* Clone() override { return new WalkingCfg(*this); }
    void InitDefault() override { Reset(); }
    void Reset() override {
        elements = attributes = unreadable = deepest = 0;
        walked.clear();
        problems.clear();
        sawNeedle = false;
        lastPlace_ = {0, 0};
    }

    /// Depth first through the content, without recursion: a document may
    /// nest far deeper than the stack would allow.
    int LoadXml(Vela::CfgXmlReader* reader, XmlReader::Element* first) override {
        CheckNullHandles(*reader);
        std::vector<XmlReader::Element*> parents;
        for (XmlReader::Element* e = first; e != nullptr;) {
            Visit(*reader, e, parents.empty() ? nullptr : parents.back(), parents.size() + 1);
            if (XmlReader::Element* child = reader->ChildElement(e, nullptr)) {
                parents.push_back(e);
                e = child;
                continue;
            }
            e = reader->NextElement(e, nullptr);
            while (e == nullptr && !parents.empty()) {
                e = reader->NextElement(parents.back(), nullptr);
                parents.pop_back();
            }
        }
        return 0;
    }

    /// Writes back what was walked, so that a loaded document can be
    /// compared with its own rewrite.
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        u64 open = 0;
        for (const WalkedElement& element : walked) {
            for (; open >= element.depth; --open)
                writer->EndElement();
            writer->BeginElement(element.name);
            ++open;
            for (const WalkedAttribute& a : element.attributes)
                writer->WriteAttribute(a.name, a.value);
        }
        for (; open > 0; --open)
            writer->EndElement();
    }

    /// True when every name and value was read and no element repeats an
    /// attribute name: what a rewrite can reproduce.
    bool IsRewritable() const {
        for (const WalkedElement& element : walked) {
            if (!element.readable)
                return false;
            std::set<std::wstring> names;
            for (const WalkedAttribute& a : element.attributes)
                if (!a.readable || !names.insert(a.name).second)
                    return false;
        }
        return true;
    }

  private:
    void Problem(const std::string& what) { problems.push_back(what); }

    void CheckNullHandles(Vela::CfgXmlReader& reader) {
        std::wstring name, value;
        if (reader.GetElement(nullptr, name) || reader.GetFirstAttribute(nullptr) ||
            reader.NextAttribute(nullptr) || reader.GetAttribute(nullptr, name, value) ||
            reader.ChildElement(nullptr, nullptr) || reader.NextElement(nullptr, &name))
            Problem("a null handle gave an answer");
    }

    void Visit(Vela::CfgXmlReader& reader, XmlReader::Element* e, XmlReader::Element* parent,
               u64 depth) {
        ++elements;
        deepest = depth > deepest ? depth : deepest;
        CheckPlace(reader, e);
        WalkedElement seen;
        seen.depth = depth;
        seen.readable = reader.GetElement(e, seen.name) != 0;
        if (seen.readable) {
            Look(seen.name);
            CheckNamedLookups(reader, e, parent, seen.name);
        } else {
            ++unreadable;
        }
        for (auto* a = reader.GetFirstAttribute(e); a != nullptr; a = reader.NextAttribute(a)) {
            ++attributes;
            CheckPlace(reader, a);
            WalkedAttribute attribute;
            attribute.readable = reader.GetAttribute(a, attribute.name, attribute.value) != 0;
            if (!attribute.readable) {
                ++unreadable;
                if (!attribute.name.empty() || !attribute.value.empty())
                    Problem("an unreadable attribute left text behind");
            }
            Look(attribute.name);
            Look(attribute.value);
            if (keep_)
                seen.attributes.push_back(std::move(attribute));
        }
        if (keep_)
            walked.push_back(std::move(seen));
    }

    // A look-up by the name just read must find an element of that name: the
    // parent's first child of that name, and the next sibling of that name if
    // there is one.
    void CheckNamedLookups(Vela::CfgXmlReader& reader, XmlReader::Element* e,
                           XmlReader::Element* parent, std::wstring& name) {
        std::wstring found;
        if (parent != nullptr) {
            XmlReader::Element* first = reader.ChildElement(parent, &name);
            if (first == nullptr || !reader.GetElement(first, found) || found != name)
                Problem("a child looked up by its own name was not found");
        }
        if (XmlReader::Element* next = reader.NextElement(e, &name)) {
            if (!reader.GetElement(next, found) || found != name)
                Problem("the next sibling of a name has another name");
        }
    }

    // Every element and attribute has a place, each after the one visited
    // before it: the walk goes in document order.
    template <class Handle>
    void CheckPlace(Vela::CfgXmlReader& reader, Handle* handle) {
        std::pair<u64, u64> place;
        if (!reader.GetPosition(handle, place.first, place.second) || place.first == 0 ||
            place.second == 0)
            Problem("an element or attribute without a place");
        else if (place <= lastPlace_)
            Problem("a place not after the one before it in document order");
        lastPlace_ = place;
    }

    void Look(const std::wstring& text) {
        if (!needle.empty() && text.find(needle) != std::wstring::npos)
            sawNeedle = true;
    }

    bool keep_;
    std::pair<u64, u64> lastPlace_{0, 0};
};

/// What loading some bytes through a WalkingCfg gave.
struct Walk {
    int result = -1;
    WalkingCfg data;
};

/// Loads `size` bytes as a host would (from a buffer of exactly that size),
/// then, when the document loaded and can be rewritten, saves it to a buffer,
/// loads that again and records any difference as a problem.
inline void WalkDocument(const unsigned char* bytes, std::size_t size, Walk& walk) {
    std::vector<unsigned char> copy(bytes, bytes + size);
    walk.result = walk.data.Load(copy.empty() ? nullptr : copy.data(), copy.size());
    if (walk.result != 0 || !walk.data.IsRewritable())
        return;
    unsigned char* rewritten = nullptr;
    u64 length = 0;
    if (walk.data.Save(rewritten, length) != 0) {
        walk.data.problems.push_back("a loaded document was not saved again");
        return;
    }
    WalkingCfg again;
    const int reloaded = again.Load(rewritten, length);
    delete[] rewritten;
    if (reloaded != 0 || again.walked != walk.data.walked) {
        walk.data.problems.push_back("a rewritten document did not read back the same");
    }
    for (const std::string& p : again.problems)
        walk.data.problems.push_back("rewrite: " + p);
}

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_WALKINGCFG_H_

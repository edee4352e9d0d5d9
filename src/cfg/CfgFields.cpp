// The non-template half of CfgRecord: the text forms of values, the walk of
// an element being loaded (its attributes read once, the declared ones taken
// by the fields, the rest kept), and the writing back of what was kept.

#include <vela/cfg/CfgRecord.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <system_error>

#include "cfg/CfgFields.h"
#include "cfg/CfgIo.h"

namespace Vela {

namespace {

// Each char becomes one wchar_t, which is right for ASCII alone. That is what std::to_chars gives
// the callers here.
std::wstring Widen(const char* first, const char* last) {
    return std::wstring(first, last);
}

// kTooLong is a well-formed integer beyond unsigned long long. It is kept apart from kNotInteger
// so that the caller can report the permitted range instead of a spelling mistake.
enum class IntegerText { kInteger, kTooLong, kNotInteger };

// Reads `-?(0|[1-9][0-9]*)`: JSON's integers, so that nothing a reader could
// take for another base or sign convention (`010`, `+1`, ` 1`) is read.
IntegerText ReadInteger(const std::wstring& text, bool& negative, unsigned long long& magnitude) {
    std::size_t i = 0;
    negative = !text.empty() && text[0] == L'-';
    if (negative) {
        ++i;
    }
    // Catches the empty text, a lone `-`, a first character that is no digit, and a leading zero
    // such as `007`. `-0` passes, with `negative` set and a magnitude of 0, so callers must allow
    // for that pair.
    if (i == text.size() || text[i] < L'0' || text[i] > L'9' ||
        (text[i] == L'0' && i + 1 != text.size())) {
        return IntegerText::kNotInteger;
    }
    magnitude = 0;
    bool tooLong = false;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9') {
            // The scan goes on after an overflow so that this still applies: a very long run of
            // digits ending in `x` is no integer, not one that is too long.
            return IntegerText::kNotInteger;
        }
        const unsigned digit = static_cast<unsigned>(c - L'0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. At
        // 1844674407370955161 a further 5 still fits and gives 18446744073709551615, while a 6
        // lowers the limit to 1844674407370955160 and sets `tooLong`. From then on `magnitude`
        // means nothing, and callers must look at the result first.
        if (magnitude > (~0ULL - digit) / 10) {
            tooLong = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    return tooLong ? IntegerText::kTooLong : IntegerText::kInteger;
}

// JSON's numbers: an integer part as above, then `.digits` and
// `[eE][+-]?digits`, each optional.
bool IsNumberText(const std::wstring& text) {
    std::size_t i = 0;
    const auto digits = [&]() {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
            ++i;
        }
        return i > start;
    };
    if (i < text.size() && text[i] == L'-') {
        ++i;
    }
    const std::size_t integer = i;
    // `i - integer` is the length of the integer part: `0.5` has length 1 and goes on, `01` has
    // length 2 and is refused. A lone `-` fails in digits().
    if (!digits() || (text[integer] == L'0' && i - integer > 1)) {
        return false;
    }
    if (i < text.size() && text[i] == L'.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    // Text left over, as in `1.5x` or `1 `, makes the whole no number.
    return i == text.size();
}

// Calls `repeated(j)`, in ascending order, for each of the `count` names
// that `nameOf` gives that an earlier one already had.
template <class NameOf, class Repeated>
void FindRepeats(std::size_t count, NameOf nameOf, Repeated repeated) {
    // Up to 16 names are compared pair by pair, 120 comparisons at worst, which needs no
    // allocation. Larger counts are sorted so that the cost does not grow with the square of the
    // count.
    if (count <= 16) {
        for (std::size_t j = 1; j < count; ++j) {
            std::size_t i = 0;
            while (i < j && nameOf(i) != nameOf(j)) {
                ++i;
            }
            if (i < j) {
                repeated(j);
            }
        }
        return;
    }
    // A hostile element may hold any number of attributes.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    // The sort must be stable: equal names then stay in index order, so the first of a run is the
    // earliest and the rest are the repeats. Of the names b, a, b the order becomes 1, 0, 2 and
    // index 2 is marked.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return nameOf(a) < nameOf(b); });
    std::vector<bool> marked(count, false);
    for (std::size_t k = 1; k < count; ++k) {
        marked[order[k]] = nameOf(order[k]) == nameOf(order[k - 1]);
    }
    // The marks are read back by index, since the sorted order is by name and the callback is
    // promised ascending indices. CopyStartTag() walks its list of repeats relying on that.
    for (std::size_t j = 0; j < count; ++j) {
        if (marked[j]) {
            repeated(j);
        }
    }
}

// Relies on the balance CopyElement() gives: each kBegin is followed directly by its attributes
// and later has its own kEnd. Tokens in another order would put attributes outside a start tag.
void Replay(CfgXmlWriter& writer, const std::vector<CfgToken>& tokens) {
    for (const CfgToken& token : tokens) {
        switch (token.kind) {
            case CfgToken::kBegin:
                writer.BeginElement(token.name);
                break;
            case CfgToken::kAttribute:
                writer.WriteAttribute(token.name, token.value);
                break;
            case CfgToken::kEnd:
                writer.EndElement();
                break;
        }
    }
}

}  // namespace

std::wstring CfgFieldText::Format(long long value) {
    // The longest text, `-9223372036854775808`, has 20 characters. std::to_chars writes no
    // terminating null, so `end.ptr` is what bounds the text.
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return Widen(text, end.ptr);
}

std::wstring CfgFieldText::Format(unsigned long long value) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return Widen(text, end.ptr);
}

std::wstring CfgFieldText::Format(double value) {
    // The shortest text that reads back as the same double.
    char text[32];
    // 32 characters are enough for the shortest form of a double, which takes at most 24, as in
    // `-2.2250738585072014e-308`.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return Widen(text, end.ptr);
}

const wchar_t* CfgFieldText::Format(bool value) {
    return value ? L"true" : L"false";
}

// Returns an empty string on success and otherwise the reason for the refusal, in which case
// `value` is left as it was. The other Parse() overloads keep the same contract, so a caller can
// set its default beforehand.
std::wstring CfgFieldText::Parse(const std::wstring& text, long long low, long long high,
                                 long long& value) {
    bool negative = false;
    unsigned long long magnitude = 0;
    const IntegerText read = ReadInteger(text, negative, magnitude);
    if (read == IntegerText::kNotInteger) {
        return L"not an integer";
    }
    std::wstring outside = NotInRange(Format(low), Format(high));
    if (read == IntegerText::kTooLong) {
        return outside;
    }
    long long number = 0;
    if (!negative) {
        // `high < 0` has to be tested before the cast: -1 as unsigned would be the largest value
        // and let each magnitude through.
        if (high < 0 || magnitude > static_cast<unsigned long long>(high)) {
            return outside;
        }
        number = static_cast<long long>(magnitude);
    } else if (magnitude != 0) {
        // -(low + 1) cannot overflow, unlike -low.
        if (low >= 0 || magnitude - 1 > static_cast<unsigned long long>(-(low + 1))) {
            return outside;
        }
        // Negating `magnitude - 1` and then taking 1 off reaches the smallest long long without
        // overflow: 9223372036854775808 becomes -9223372036854775807 - 1. A magnitude of 0 skips
        // this branch and leaves `number` at 0.
        number = -static_cast<long long>(magnitude - 1) - 1;
    }
    // The tests above check just the bound on the number's own side of zero. This one catches the
    // other bound: 3 in 5..10, -3 in -10..-5, or `-0` where 0 is outside the range.
    if (number < low || number > high) {
        return outside;
    }
    value = number;
    return std::wstring();
}

std::wstring CfgFieldText::Parse(const std::wstring& text, unsigned long long high,
                                 unsigned long long& value) {
    bool negative = false;
    unsigned long long magnitude = 0;
    const IntegerText read = ReadInteger(text, negative, magnitude);
    if (read == IntegerText::kNotInteger) {
        return L"not an integer";
    }
    // `-0` is taken as 0, while `-1` is reported as out of range rather than as no integer.
    // kTooLong is tested first because `magnitude` cannot be relied on then.
    if (read == IntegerText::kTooLong || magnitude > high || (negative && magnitude != 0)) {
        return NotInRange(L"0", Format(high));
    }
    value = magnitude;
    return std::wstring();
}

std::wstring CfgFieldText::Parse(const std::wstring& text, double& value) {
    // The grammar is checked before std::from_chars, which by itself would also take `inf`, `nan`
    // and `007`.
    if (!IsNumberText(text)) {
        return L"not a number";
    }
    const std::string narrow(text.begin(), text.end());  // ASCII, checked above
    double number = 0;
    const std::from_chars_result end =
        std::from_chars(narrow.data(), narrow.data() + narrow.size(), number);
    // The text is a proper number but no double can hold it, as with `1e999`, so it gets a reason
    // of its own.
    if (end.ec == std::errc::result_out_of_range) {
        return L"too large or too small in magnitude for a double";
    }
    if (end.ec != std::errc() || end.ptr != narrow.data() + narrow.size()) {
        return L"not a number";
    }
    value = number;
    return std::wstring();
}

std::wstring CfgFieldText::Parse(const std::wstring& text, bool& value) {
    // The comparison is exact: `True`, `1` and text with spaces around it are refused.
    if (text == L"true" || text == L"false") {
        value = text == L"true";
        return std::wstring();
    }
    return L"not \"true\" or \"false\"";
}

std::wstring CfgFieldText::NotInRange(const std::wstring& low, const std::wstring& high) {
    return L"not in " + low + L".." + high;
}

std::wstring CfgFieldText::NotOneOf(const std::vector<std::wstring>& allowed) {
    std::wstring reason = L"not one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        reason += (i == 0 ? L"" : L", ") + allowed[i];
    }
    return reason;
}

std::wstring CfgFieldText::NotOneOf(const std::vector<Names::Name>& names) {
    std::vector<std::wstring> allowed;
    allowed.reserve(names.size());
    for (const Names::Name& name : names) {
        allowed.emplace_back(name.name);
    }
    return NotOneOf(allowed);
}

// One attribute of the element being loaded.
struct CfgFieldReader::Slot {
    std::wstring name;
    std::wstring value;
    // The attribute's place in the document, handed to the reader with a warning or a refusal so
    // that the message can point at it.
    XmlReader::Attribute* where = nullptr;
    // A slot that is neither taken nor repeated once the fields are done is an attribute the class
    // does not declare, and KeepUnknown() keeps it.
    bool taken = false;
    bool repeated = false;
};

// A child element of the element being loaded.
struct CfgFieldReader::Child {
    XmlReader::Element* element = nullptr;
    std::wstring name;
};

// What the elements of one depth share, kept across the elements so that
// their strings keep their storage.
struct CfgFieldReader::Level {
    // Just the first `used` slots belong to the current element. Those behind them are left from
    // earlier elements and must not be read. `children` with `childCount` and `lists` with
    // `listCount` work the same way.
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::vector<Child> children;
    std::size_t childCount = 0;
    bool childrenRead = false;
    std::vector<std::wstring> lists;  // the names of the lists declared so far
    std::size_t listCount = 0;
};

// One load's state, and storage kept between the loads of a thread so that
// a load allocates for what it keeps and little else. A load nested in
// another's LoadXml gets storage of its own.
class CfgFieldReader::Context {
  public:
    // Gives the thread's cached context, or a new one put into `own` when the cached one is in use
    // by an outer load. The caller must keep `own` alive as long as it uses the pointer. The
    // context stays busy until Release().
    static Context* Take(std::unique_ptr<Context>& own) {
        thread_local Context cached;
        Context* context = &cached;
        if (cached.busy_) {
            own = std::make_unique<Context>();
            context = own.get();
        }
        context->busy_ = true;
        return context;
    }

    void Begin(CfgXmlReader& in, bool strictLoad) {
        reader = &in;
        strict = strictLoad;
        // While a RestoringLoad is installed on this thread, the content is the object's own from
        // before a failed reload, and the field rules are switched off for the whole load.
        appliesRules = ScopedPending<RestoringLoad>::Current() == nullptr;
        refused = false;
    }

    // Done with the load; storage grown for an exceptional file goes.
    void Release() {
        // Strings with room for more than 4096 characters and vectors of more than 4096 entries
        // are swapped with empty ones, because clear() would keep their storage. Smaller ones stay
        // for the next load on this thread.
        constexpr std::size_t kKept = 4096;
        for (Level& level : levels) {
            for (Slot& slot : level.slots) {
                if (slot.value.capacity() > kKept) {
                    std::wstring().swap(slot.value);
                }
            }
            if (level.slots.size() > kKept) {
                std::vector<Slot>().swap(level.slots);
            }
            if (level.children.size() > kKept) {
                std::vector<Child>().swap(level.children);
            }
        }
        if (levels.size() > 64) {
            levels.resize(64);
        }
        reader = nullptr;
        busy_ = false;
    }

    // Levels are made when a depth is first reached. Readers further up hold pointers to their own
    // Level while this adds one, so the container must not move its elements.
    Level& At(std::size_t depth) {
        while (levels.size() <= depth) {
            levels.emplace_back();
        }
        return levels[depth];
    }

    // A value the record cannot use: a warning, `note` saying what it does
    // instead; or, loading strictly, the refusal of the document.
    void Problem(XmlReader::Attribute* where, const std::wstring& reason,
                 const std::wstring& note) {
        if (!strict) {
            // The load goes on after a warning. In a strict load the first problem is the one
            // refused and later ones are passed over. `refused` then makes Take() give nothing and
            // Finish() fail.
            reader->Warn(where, reason + L"; " + note);
        } else if (!refused) {
            reader->Refuse(where, reason);
            refused = true;
        }
    }

    CfgXmlReader* reader = nullptr;
    bool strict = false;
    bool appliesRules = true;
    bool refused = false;
    std::deque<Level> levels;  // by depth; a deque keeps them in place as it grows
    std::wstring scratch;
    std::vector<XmlReader::Attribute*> places;

  private:
    bool busy_ = false;
};

CfgFieldReader::CfgFieldReader(CfgXmlReader& reader, XmlReader::Element* element,
                               CfgRecordBase& record)
    : ownContext_(),
      context_(Context::Take(ownContext_)),
      parent_(nullptr),
      record_(&record),
      element_(element),
      extras_(nullptr),
      level_(nullptr),
      depth_(0),
      lastTaken_(0),
      list_(0),
      cursor_(0) {
    context_->Begin(reader, record.strict_);
    // What an earlier load kept goes first, so that a later save cannot write the old document's
    // unknown content into the new one.
    record.extras_.reset();
    level_ = &context_->At(0);
    level_->listCount = 0;
    level_->childrenRead = false;
    std::wstring& name = context_->scratch;
    if (!reader.GetElement(element, name) || name != record.element_) {
        // Returning here skips ReadAttributes(), so the level may still hold another element's
        // slots. Take() and Finish() check `refused` before they look at them.
        reader.Refuse(element, L"expected <" + record.element_ + L">");
        context_->refused = true;
        return;
    }
    ReadAttributes();
}

// A reader for a list item. It shares the parent's context and uses the Level one deeper, which
// the item after it uses again, so only one item reader may be at work at each depth. The parent's
// own attributes and children are not disturbed.
CfgFieldReader::CfgFieldReader(CfgFieldReader& parent, XmlReader::Element* element)
    : context_(parent.context_),
      parent_(&parent),
      record_(nullptr),
      element_(element),
      extras_(nullptr),
      level_(&context_->At(parent.depth_ + 1)),
      depth_(parent.depth_ + 1),
      lastTaken_(0),
      list_(0),
      cursor_(0) {
    level_->listCount = 0;
    level_->childrenRead = false;
    ReadAttributes();
}

// Only the outermost reader gives the context back. Item readers point into it and must be gone by
// then.
CfgFieldReader::~CfgFieldReader() {
    if (parent_ == nullptr) {
        context_->Release();
    }
}

void CfgFieldReader::ReadAttributes() {
    Level& level = *level_;
    CfgXmlReader& reader = *context_->reader;
    level.used = 0;
    for (XmlReader::Attribute* a = reader.GetFirstAttribute(element_); a != nullptr;
         a = reader.NextAttribute(a)) {
        if (level.used == level.slots.size()) {
            level.slots.emplace_back();
        }
        Slot& slot = level.slots[level.used];
        if (!reader.GetAttribute(a, slot.name, slot.value)) {
            // `used` has not moved on, so the next attribute overwrites this slot.
            continue;
        }
        slot.where = a;
        slot.taken = false;
        slot.repeated = false;
        ++level.used;
    }
    if (level.used < 2) {
        return;
    }
    FindRepeats(
        level.used, [&](std::size_t i) -> const std::wstring& { return level.slots[i].name; },
        [&](std::size_t i) {
            // A repeated slot is never given out by Take() nor kept by KeepUnknown(). The first of
            // that name stays in use, unless the load is strict and is refused here.
            level.slots[i].repeated = true;
            context_->Problem(level.slots[i].where, L"given twice", L"the first is used");
        });
}

// Gives the value of the attribute `name` and marks it as declared; null when it is absent,
// already taken, or the load is refused. The pointer leads into the slot and holds until the level
// reads another element. The index is remembered for Invalid().
const std::wstring* CfgFieldReader::Take(const wchar_t* name) {
    if (context_->refused) {
        return nullptr;
    }
    Level& level = *level_;
    for (std::size_t i = 0; i < level.used; ++i) {
        Slot& slot = level.slots[i];
        if (!slot.taken && !slot.repeated && slot.name == name) {
            slot.taken = true;
            lastTaken_ = i;
            return &slot.value;
        }
    }
    return nullptr;
}

bool CfgFieldReader::AppliesRules() const {
    return context_->appliesRules;
}

void CfgFieldReader::Invalid(const std::wstring& reason, const std::wstring& fallback) {
    // Reports at the attribute the last successful Take() gave, so a field has to call this before
    // the next one is taken.
    context_->Problem(level_->slots[lastTaken_].where, reason, fallback + L" used");
}

bool CfgFieldReader::Refused() const {
    return context_->refused;
}

// Lists the child elements once per element, in document order, when first needed. The list walks
// and KeepUnknown() then share that list.
void CfgFieldReader::ReadChildren() {
    Level& level = *level_;
    if (level.childrenRead) {
        return;
    }
    level.childrenRead = true;
    level.childCount = 0;
    CfgXmlReader& reader = *context_->reader;
    for (XmlReader::Element* e = reader.ChildElement(element_, nullptr); e != nullptr;
         e = reader.NextElement(e, nullptr)) {
        if (level.childCount == level.children.size()) {
            level.children.emplace_back();
        }
        Child& child = level.children[level.childCount];
        if (reader.GetElement(e, child.name)) {
            child.element = e;
            ++level.childCount;
        }
    }
}

XmlReader::Element* CfgFieldReader::FirstItem(const wchar_t* name) {
    ReadChildren();
    Level& level = *level_;
    std::size_t i = 0;
    while (i < level.listCount && level.lists[i] != name) {
        ++i;
    }
    // The name is recorded even when the element has no such child. This record is how
    // KeepUnknown() tells declared lists from unknown elements, so each list must be walked before
    // the extras are gathered.
    if (i == level.listCount) {
        if (i == level.lists.size()) {
            level.lists.emplace_back();
        }
        level.lists[i] = name;
        ++level.listCount;
    }
    list_ = i;
    cursor_ = 0;
    return NextChild();
}

// The argument is not used; the place is in `cursor_`. A reader can therefore walk one list at a
// time, and FirstItem() for another list gives up the current walk.
XmlReader::Element* CfgFieldReader::NextItem(XmlReader::Element*) {
    ++cursor_;
    return NextChild();
}

XmlReader::Element* CfgFieldReader::NextChild() {
    const Level& level = *level_;
    const std::wstring& list = level.lists[list_];
    while (cursor_ < level.childCount && level.children[cursor_].name != list) {
        ++cursor_;
    }
    return cursor_ < level.childCount ? level.children[cursor_].element : nullptr;
}

std::size_t CfgFieldReader::ItemCount() const {
    const Level& level = *level_;
    const std::wstring& list = level.lists[list_];
    std::size_t count = 0;
    // Counts from the cursor on, so this is the size of the whole list just after FirstItem() and
    // the number still to come, the current item included, later on.
    for (std::size_t i = cursor_; i < level.childCount; ++i) {
        count += level.children[i].name == list;
    }
    return count;
}

CfgRecordExtras& CfgFieldReader::Extras() {
    if (extras_ == nullptr) {
        // The outermost reader's extras go straight into the record. An item's stay with its
        // reader until KeepExtras() moves them to the parent. They are made on first use, so
        // content without unknown parts costs no allocation.
        std::unique_ptr<CfgRecordExtras>& owner =
            record_ != nullptr ? record_->extras_ : ownExtras_;
        owner = std::make_unique<CfgRecordExtras>();
        extras_ = owner.get();
    }
    return *extras_;
}

bool CfgFieldReader::HasExtras() {
    // KeepUnknown() appends each time it runs. A reader must therefore reach it once, through here
    // or through Finish(), and after its fields have taken what they declare.
    KeepUnknown();
    return extras_ != nullptr && !extras_->Empty();
}

void CfgFieldReader::KeepExtras(std::size_t index, std::wstring fingerprint) {
    CfgItemExtras item;
    // The list is the one the parent is walking now, so this must run before the parent starts
    // another. `extras_` is not checked: call this only after HasExtras() returned true.
    item.list = parent_->level_->lists[parent_->list_];
    item.index = index;
    item.fingerprint = std::move(fingerprint);
    item.extras = std::move(*extras_);
    parent_->Extras().items.push_back(std::move(item));
}

void CfgFieldReader::EndList(std::size_t count) {
    if (extras_ == nullptr) {
        return;
    }
    const std::wstring& list = level_->lists[list_];
    for (CfgItemExtras& item : extras_->items) {
        // The size is known only after the walk, so KeepExtras() leaves `listSize` at 0 and this
        // fills it in for the items of the list just ended. MatchItems() needs it to match by
        // place.
        if (item.listSize == 0 && item.list == list) {
            item.listSize = count;
        }
    }
}

int CfgFieldReader::Finish() {
    if (!context_->refused) {
        KeepUnknown();
        CfgXmlReader& reader = *context_->reader;
        // Elements that follow the content element are kept too, apart from its children, because
        // they must be written back after its end tag.
        for (XmlReader::Element* next = reader.NextElement(element_, nullptr); next != nullptr;
             next = reader.NextElement(next, nullptr)) {
            CopyElement(next, Extras().following);
        }
    }
    return context_->refused ? Result::kFailed : Result::kOk;
}

void CfgFieldReader::KeepUnknown() {
    Level& level = *level_;
    for (std::size_t i = 0; i < level.used; ++i) {
        const Slot& slot = level.slots[i];
        if (!slot.taken && !slot.repeated) {
            Extras().attributes.emplace_back(slot.name, slot.value);
        }
    }
    ReadChildren();
    // Ends the search at the lists this element declared. Names beyond `listCount` are left from
    // earlier elements and would make an unknown child look declared.
    const auto declared = level.lists.begin() + static_cast<std::ptrdiff_t>(level.listCount);
    for (std::size_t i = 0; i < level.childCount; ++i) {
        const Child& child = level.children[i];
        if (std::find(level.lists.begin(), declared, child.name) == declared) {
            CopyElement(child.element, Extras().children);
        }
    }
}

void CfgFieldReader::CopyElement(XmlReader::Element* top, std::vector<CfgToken>& out) {
    // Depth first without recursion: `open` holds the ancestors of `e` below
    // `top`.
    CfgXmlReader& reader = *context_->reader;
    std::vector<XmlReader::Element*> open;
    XmlReader::Element* e = top;
    for (;;) {
        // For `<a><b/><c/></a>` the tokens are begin a, begin b, end b, begin c, end c, end a.
        // Going down pushes the parent, and the inner loop closes elements until one has a next
        // sibling.
        CopyStartTag(e, out);
        if (XmlReader::Element* child = reader.ChildElement(e, nullptr)) {
            open.push_back(e);
            e = child;
            continue;
        }
        for (;;) {
            out.push_back(CfgToken{CfgToken::kEnd, std::wstring(), std::wstring()});
            // Tested before looking for a sibling, so that the elements after `top` are not copied
            // with it.
            if (e == top) {
                return;
            }
            if (XmlReader::Element* next = reader.NextElement(e, nullptr)) {
                e = next;
                break;
            }
            e = open.back();
            open.pop_back();
        }
    }
}

void CfgFieldReader::CopyStartTag(XmlReader::Element* e, std::vector<CfgToken>& out) {
    CfgXmlReader& reader = *context_->reader;
    CfgToken begin{CfgToken::kBegin, std::wstring(), std::wstring()};
    reader.GetElement(e, begin.name);
    out.push_back(std::move(begin));
    // `out` may already hold tokens of other elements. `first` marks where this tag's attributes
    // begin, so that `places[i]` belongs to `out[first + i]` and names are compared within this
    // element alone.
    const std::size_t first = out.size();
    std::vector<XmlReader::Attribute*>& places = context_->places;
    places.clear();
    for (XmlReader::Attribute* a = reader.GetFirstAttribute(e); a != nullptr;
         a = reader.NextAttribute(a)) {
        CfgToken attribute{CfgToken::kAttribute, std::wstring(), std::wstring()};
        if (reader.GetAttribute(a, attribute.name, attribute.value)) {
            out.push_back(std::move(attribute));
            places.push_back(a);
        }
    }
    if (places.size() < 2) {
        return;
    }
    // A name given twice could not be written back: the save would fail.
    std::vector<std::size_t> repeated;
    FindRepeats(
        places.size(), [&](std::size_t i) -> const std::wstring& { return out[first + i].name; },
        [&](std::size_t i) { repeated.push_back(i); });
    if (repeated.empty()) {
        return;
    }
    std::size_t kept = first;
    std::size_t next = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (next < repeated.size() && repeated[next] == i) {
            ++next;
            context_->Problem(places[i], L"given twice", L"the first is kept");
        } else {
            out[kept++] = std::move(out[first + i]);
        }
    }
    out.resize(kept);
}

// Writes the start tag at once and borrows the record's extras, so the record must outlive the
// writer and keep its extras meanwhile. Only this constructor sets `top_`, which lets End() write
// the elements that followed.
CfgFieldWriter::CfgFieldWriter(CfgXmlWriter& writer, const CfgRecordBase& record)
    : writer_(writer), extras_(record.extras_.get()), top_(true) {
    writer_.BeginElement(record.element_);
}

CfgFieldWriter::CfgFieldWriter(CfgFieldWriter& parent, const wchar_t* name,
                               const CfgRecordExtras* extras)
    : writer_(parent.writer_), extras_(extras), top_(false) {
    writer_.BeginElement(name);
}

void CfgFieldWriter::Attribute(const wchar_t* name, const std::wstring& text) {
    writer_.WriteAttribute(name, text);
}

void CfgFieldWriter::Refuse(const wchar_t* name) {
    // U+FFFE is no character XML can carry: the writer refuses it, names
    // the attribute, and gives out no document, as for any value it cannot
    // write.
    writer_.WriteAttribute(name, std::wstring(1, static_cast<wchar_t>(0xFFFE)));
}

// Must come after the declared attributes and before the first child element, while the start tag
// can still take attributes.
void CfgFieldWriter::EndAttributes() {
    if (extras_ != nullptr) {
        for (const auto& [name, value] : extras_->attributes) {
            writer_.WriteAttribute(name, value);
        }
    }
}

// MatchItems() uses `extras_` without checking it, so this has to be true first. It also spares a
// list without kept content the matching.
bool CfgFieldWriter::HasItemExtras(const wchar_t* name) const {
    return extras_ != nullptr &&
           std::any_of(extras_->items.begin(), extras_->items.end(),
                       [name](const CfgItemExtras& item) { return item.list == name; });
}

// Finds for each item to be saved the extras of the loaded item it most likely is, or null. The
// results point into the record's extras, and each kept item is given out at most once.
// `fingerprints` holds the items' declared content in the order they are saved.
std::vector<const CfgRecordExtras*> CfgFieldWriter::MatchItems(
    const wchar_t* name, const std::vector<std::wstring>& fingerprints) const {
    std::vector<const CfgItemExtras*> kept;
    for (const CfgItemExtras& item : extras_->items) {
        if (item.list == name) {
            kept.push_back(&item);
        }
    }
    std::vector<const CfgRecordExtras*> matched(fingerprints.size(), nullptr);
    std::vector<bool> claimed(kept.size(), false);
    const auto claim = [&](std::size_t i, auto fits) {
        for (std::size_t k = 0; k < kept.size() && matched[i] == nullptr; ++k) {
            if (!claimed[k] && fits(*kept[k])) {
                claimed[k] = true;
                matched[i] = &kept[k]->extras;
            }
        }
    };
    // Unchanged items in their old place claim first. Each pass covers the whole list before the
    // next begins, so that a weaker match cannot take what belongs to a better one further on.
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        claim(i, [&](const CfgItemExtras& k) {
            return k.index == i && k.fingerprint == fingerprints[i];
        });
    }
    // Then items that moved. With extras kept for `a` at 0 and `c` at 2, saving c, b, a gives each
    // its own back here. Items with equal fingerprints take them in the order they were loaded.
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        claim(i, [&](const CfgItemExtras& k) { return k.fingerprint == fingerprints[i]; });
    }
    // Last, items edited in place, if the list has kept its length. With the same extras, saving
    // a, b, d gives `d` what `c` had. Saving a, b, d, e does not, as places say little once the
    // length differs, and what `c` had is not written.
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        claim(i, [&](const CfgItemExtras& k) {
            return k.index == i && k.listSize == fingerprints.size();
        });
    }
    return matched;
}

void CfgFieldWriter::End() {
    // Unknown children go after all that was written inside the element, just before its end tag.
    // Their place among the declared children is not kept.
    if (extras_ != nullptr) {
        Replay(writer_, extras_->children);
    }
    writer_.EndElement();
    // The following elements are siblings, so they can only be written once the end tag is out.
    if (top_ && extras_ != nullptr) {
        Replay(writer_, extras_->following);
    }
}

CfgRecordBase::CfgRecordBase(u64 category, std::wstring fileName, std::wstring element)
    : CfgData(category),
      fileName_(std::move(fileName)),
      element_(std::move(element)),
      strict_(false) {}

// The tag argument selects strict loading: a value the record cannot use then refuses the
// document, where the constructor above lets the load go on with a warning.
CfgRecordBase::CfgRecordBase(u64 category, std::wstring fileName, std::wstring element,
                             CfgStrictLoading)
    : CfgData(category),
      fileName_(std::move(fileName)),
      element_(std::move(element)),
      strict_(true) {}

// The extras are copied in depth, so that a copy saves the same unknown content and neither record
// depends on the other.
CfgRecordBase::CfgRecordBase(const CfgRecordBase& other)
    : CfgData(other),
      fileName_(other.fileName_),
      element_(other.element_),
      strict_(other.strict_),
      extras_(other.extras_ ? std::make_unique<CfgRecordExtras>(*other.extras_) : nullptr) {}

CfgRecordBase& CfgRecordBase::operator=(const CfgRecordBase& other) {
    if (this != &other) {
        // The copies that may throw are made before anything changes. If one of them or the base
        // assignment fails, the fields of this class are still as they were, and the swaps and
        // moves after that cannot throw.
        std::unique_ptr<CfgRecordExtras> extras =
            other.extras_ ? std::make_unique<CfgRecordExtras>(*other.extras_) : nullptr;
        std::wstring fileName = other.fileName_;
        std::wstring element = other.element_;
        CfgData::operator=(other);
        fileName_.swap(fileName);
        element_.swap(element);
        strict_ = other.strict_;
        extras_ = std::move(extras);
    }
    return *this;
}

// Defined here, where CfgRecordExtras is a complete type, as std::unique_ptr needs that to delete
// it.
CfgRecordBase::~CfgRecordBase() = default;

void CfgRecordBase::GetFileName(std::wstring& name) {
    name = fileName_;
}

// After this a save writes only what the class itself declares.
void CfgRecordBase::DropExtras() {
    extras_.reset();
}

}  // namespace Vela

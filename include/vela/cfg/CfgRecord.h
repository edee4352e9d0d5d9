#ifndef VELA_CFG_CFGRECORD_H_
#define VELA_CFG_CFGRECORD_H_

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <vela/Result.h>
#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/platform/Types.h>
#include <vela/platform/Utf8.h>

namespace Vela {

class CfgRecordBase;
class CfgRecordExtras;
struct CfgToken;

/// Asks a CfgRecord for strict loading (`CfgRecord(…, Vela::kStrict)`): a
/// value that cannot be read or breaks its rule refuses the whole document
/// instead of costing only itself.
struct CfgStrictLoading {
    explicit constexpr CfgStrictLoading() = default;
};
/// The one value of CfgStrictLoading.
inline constexpr CfgStrictLoading kStrict{};

/// The text forms of an enumeration's values, for an enum field:
/// `Vela::Names({{Mode::kAuto, L"auto"}, {Mode::kManual, L"manual"}})`.
/// A value read that is none of the names breaks the field's rule; a value
/// saved that has no name fails the save. The names must be string literals
/// or outlive the Names.
class Names {
  public:
    /// One value and its text.
    struct Name {
        /// `value`, of any enumeration, with its text `name`.
        template <class E>
        Name(E value, const wchar_t* name) : value(Code(value)), name(name) {
            static_assert(std::is_enum_v<E>, "Names are for enumerations");
        }
        /// The bits of an enumeration's value, to compare values of one type.
        template <class E>
        static unsigned long long Code(E value) {
            return static_cast<unsigned long long>(static_cast<std::underlying_type_t<E>>(value));
        }
        unsigned long long value;  ///< Code() of the value
        const wchar_t* name;       ///< its text
    };

    /// The values and their texts, in the order messages list them.
    Names(std::initializer_list<Name> names) : names_(names) {}

    /// The name of `value`, or null when it has none.
    template <class E>
    const wchar_t* NameOf(E value) const {
        for (const Name& n : names_) {
            if (n.value == Name::Code(value)) {
                return n.name;
            }
        }
        return nullptr;
    }
    /// Sets `value` to the value named `name`; false when no value has it.
    template <class E>
    bool ValueOf(const std::wstring& name, E& value) const {
        for (const Name& n : names_) {
            if (name == n.name) {
                value = static_cast<E>(static_cast<std::underlying_type_t<E>>(n.value));
                return true;
            }
        }
        return false;
    }
    /// Every value with its text.
    const std::vector<Name>& All() const { return names_; }

  private:
    std::vector<Name> names_;
};

/// The text forms of field values, and the reasons a text is not one. The
/// non-template half of the field layer; CfgRecord's templates call it.
///
/// Numbers are written and read in the form JSON gives them: integers as
/// `-?(0|[1-9][0-9]*)`, doubles also with a fraction and an exponent
/// (`1.5`, `-2e-3`), the shortest text that reads back to the same double.
/// Nothing else is a number: no leading `+`, no leading zero (`010` could be
/// meant as octal), no blank before or after, no hexadecimal, no `inf` or
/// `nan`. An integer outside its type's range, and a double too large or
/// too small in magnitude for a double (`1e999`, `1e-999`), is not read
/// either. `-0` reads as 0 into an integer and as -0.0 into a double. A
/// bool is `true` or `false`.
class VELA_EXPORT CfgFieldText {
  public:
    /// The text of an integer.
    static std::wstring Format(long long value);
    /// The text of an unsigned integer.
    static std::wstring Format(unsigned long long value);
    /// The shortest text that reads back as the same double.
    static std::wstring Format(double value);
    /// `true` or `false`.
    static const wchar_t* Format(bool value);

    /// Reads an integer in [low, high].
    /// @return empty with `value` set, or the reason `text` is no such
    ///         integer, with `value` untouched. The same holds for each Parse.
    static std::wstring Parse(const std::wstring& text, long long low, long long high,
                              long long& value);
    /// Reads an unsigned integer up to `high`.
    static std::wstring Parse(const std::wstring& text, unsigned long long high,
                              unsigned long long& value);
    /// Reads a double.
    static std::wstring Parse(const std::wstring& text, double& value);
    /// Reads `true` or `false`.
    static std::wstring Parse(const std::wstring& text, bool& value);

    /// "not in low..high".
    static std::wstring NotInRange(const std::wstring& low, const std::wstring& high);
    /// "not one of a, b, c".
    static std::wstring NotOneOf(const std::vector<std::wstring>& allowed);
    /// The reason for an enum text that is none of `names`.
    static std::wstring NotOneOf(const std::vector<Names::Name>& names);
};

/// @cond internal
namespace cfgrecord {

template <class A, class B>
constexpr bool Less(A a, B b) {
    if constexpr (std::is_floating_point_v<A> || std::is_floating_point_v<B> ||
                  std::is_signed_v<A> == std::is_signed_v<B>) {
        return a < b;
    } else if constexpr (std::is_signed_v<A>) {
        return a < 0 || static_cast<std::make_unsigned_t<A>>(a) < b;
    } else {
        return b >= 0 && a < static_cast<std::make_unsigned_t<B>>(b);
    }
}

template <class V>
std::wstring NumberText(V value) {
    if constexpr (std::is_floating_point_v<V>) {
        return CfgFieldText::Format(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<V>) {
        return CfgFieldText::Format(static_cast<long long>(value));
    } else {
        return CfgFieldText::Format(static_cast<unsigned long long>(value));
    }
}

template <class V, class A>
bool Equal(const V& value, const A& allowed) {
    if constexpr (std::is_arithmetic_v<V> && std::is_arithmetic_v<A>) {
        return !Less(value, allowed) && !Less(allowed, value);
    } else {
        return value == allowed;
    }
}

inline std::wstring AllowedText(const wchar_t* value) {
    return value;
}
inline std::wstring AllowedText(const std::wstring& value) {
    return value;
}
template <class V>
std::wstring AllowedText(V value) {
    return NumberText(value);
}

}  // namespace cfgrecord
/// @endcond

/// The rule "from `low` to `high`, both included", for a number field.
template <class L>
class RangeRule {
  public:
    /// From `low` to `high`, both included.
    RangeRule(L low, L high) : low_(low), high_(high) {}
    /// @return empty for a value in the range; "not in low..high" otherwise.
    template <class V>
    std::wstring operator()(const V& value) const {
        static_assert(std::is_arithmetic_v<V> && !std::is_same_v<V, bool>,
                      "Range is a rule for number fields");
        if (cfgrecord::Less(value, low_) || cfgrecord::Less(high_, value)) {
            return CfgFieldText::NotInRange(cfgrecord::NumberText(low_),
                                            cfgrecord::NumberText(high_));
        }
        return std::wstring();
    }

  private:
    L low_;
    L high_;
};

/// `Vela::Range(1, 65535)`: the value lies from `low` to `high`, both included.
template <class L, class H>
RangeRule<std::common_type_t<L, H>> Range(L low, H high) {
    return RangeRule<std::common_type_t<L, H>>(low, high);
}

/// The rule "one of these values", for a number or a string field.
template <class A, std::size_t N>
class OneOfRule {
  public:
    /// The values allowed.
    explicit OneOfRule(const std::array<A, N>& allowed) : allowed_(allowed) {}
    /// @return empty for an allowed value; "not one of a, b" otherwise.
    template <class V>
    std::wstring operator()(const V& value) const {
        for (const A& a : allowed_) {
            if (cfgrecord::Equal(value, a)) {
                return std::wstring();
            }
        }
        std::vector<std::wstring> texts;
        for (const A& a : allowed_) {
            texts.push_back(cfgrecord::AllowedText(a));
        }
        return CfgFieldText::NotOneOf(texts);
    }

  private:
    std::array<A, N> allowed_;
};

/// `Vela::OneOf(L"h264", L"h265")` or `Vela::OneOf(1, 2, 4)`: the value is
/// one of those given.
template <class... A>
OneOfRule<std::common_type_t<std::decay_t<const A>...>, sizeof...(A)> OneOf(const A&... allowed) {
    typedef std::common_type_t<std::decay_t<const A>...> Common;
    return OneOfRule<Common, sizeof...(A)>(std::array<Common, sizeof...(A)>{Common(allowed)...});
}

/// One element of a record being loaded: its attributes, its child
/// elements, and what the record does not declare, which is kept. Made by
/// CfgRecord's templates only.
class VELA_EXPORT CfgFieldReader {
  public:
    /// The content element of `record`, read through `reader`. A content
    /// element of another name refuses the document.
    CfgFieldReader(CfgXmlReader& reader, XmlReader::Element* element, CfgRecordBase& record);
    /// An item of the list `parent` is walking.
    CfgFieldReader(CfgFieldReader& parent, XmlReader::Element* element);
    ~CfgFieldReader();
    CfgFieldReader(const CfgFieldReader&) = delete;
    CfgFieldReader& operator=(const CfgFieldReader&) = delete;

    /// The text of the attribute `name`, which then counts as declared, or
    /// null when the element has none or the document was refused.
    const std::wstring* Take(const wchar_t* name);
    /// Whether the field rules are to be applied (not while a held object
    /// is given back its own content).
    bool AppliesRules() const;
    /// The value last taken is bad for `reason`; its field holds its
    /// default, shown as `fallback`. A warning, or a refusal when strict.
    void Invalid(const std::wstring& reason, const std::wstring& fallback);
    /// Whether the document has been refused; nothing more is read then.
    bool Refused() const;

    /// The first, then the next, child element of the list `name`.
    XmlReader::Element* FirstItem(const wchar_t* name);
    /// The item of the list after `item`, or null.
    XmlReader::Element* NextItem(XmlReader::Element* item);
    /// How many items of the list are left, the current one included.
    std::size_t ItemCount() const;

    /// For an item: whether it held something its record does not declare.
    bool HasExtras();
    /// For an item with extras: keeps them with the parent, for the item at
    /// `index` whose declared content reads as `fingerprint`.
    void KeepExtras(std::size_t index, std::wstring fingerprint);
    /// Ends the walk of a list of `count` items.
    void EndList(std::size_t count);
    /// For the content element: keeps what is not declared.
    /// @return 0, or Result::kFailed when the document was refused.
    int Finish();

  private:
    struct Slot;
    struct Child;
    struct Level;
    class Context;
    void ReadAttributes();
    void ReadChildren();
    XmlReader::Element* NextChild();
    CfgRecordExtras& Extras();
    void KeepUnknown();
    void CopyElement(XmlReader::Element* top, std::vector<CfgToken>& out);
    void CopyStartTag(XmlReader::Element* element, std::vector<CfgToken>& out);

    std::unique_ptr<Context> ownContext_;  // a nested load's, made before context_
    Context* context_;
    CfgFieldReader* parent_;
    CfgRecordBase* record_;  // the content element's
    XmlReader::Element* element_;
    CfgRecordExtras* extras_;                     // where unknown content goes; null until needed
    std::unique_ptr<CfgRecordExtras> ownExtras_;  // a list item's
    Level* level_;
    std::size_t depth_;
    std::size_t lastTaken_;
    std::size_t list_;    // the list being walked, in the level's list names
    std::size_t cursor_;  // its current item, in the level's children
};

/// One element of a record being saved, with the unknown content its load
/// kept. Made by CfgRecord's templates only.
class VELA_EXPORT CfgFieldWriter {
  public:
    /// Opens the content element of `record`.
    CfgFieldWriter(CfgXmlWriter& writer, const CfgRecordBase& record);
    /// Opens an item of the list `name` of `parent`, with the extras matched
    /// to it (or null).
    CfgFieldWriter(CfgFieldWriter& parent, const wchar_t* name, const CfgRecordExtras* extras);
    CfgFieldWriter(const CfgFieldWriter&) = delete;
    CfgFieldWriter& operator=(const CfgFieldWriter&) = delete;

    /// Writes a declared attribute.
    void Attribute(const wchar_t* name, const std::wstring& text);
    /// A value that cannot be written: the save fails, the writer naming it.
    void Refuse(const wchar_t* name);
    /// Writes the unknown attributes; called after the declared ones.
    void EndAttributes();
    /// Whether items of the list `name` kept unknown content.
    bool HasItemExtras(const wchar_t* name) const;
    /// The extras of each item of the list `name`, whose declared contents
    /// read as `fingerprints`. An item gets those of the loaded item that
    /// read the same (the one at its place first), else, when the list has
    /// as many items as it had, those of the loaded item at its place that
    /// no other took; else none.
    std::vector<const CfgRecordExtras*> MatchItems(
        const wchar_t* name, const std::vector<std::wstring>& fingerprints) const;
    /// Writes the unknown child elements and closes the element (for the
    /// content element, then the unknown elements that followed it).
    void End();

  private:
    CfgXmlWriter& writer_;
    const CfgRecordExtras* extras_;
    bool top_;
};

/// @cond internal
namespace cfgrecord {

template <class V>
constexpr bool IsInteger() {
    return std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
           !std::is_same_v<V, wchar_t> && !std::is_same_v<V, char16_t> &&
           !std::is_same_v<V, char32_t>;
}

template <class V>
constexpr void CheckFieldType() {
    static_assert(std::is_same_v<V, bool> || IsInteger<V>() || std::is_same_v<V, double> ||
                      std::is_same_v<V, std::wstring> || std::is_same_v<V, std::string> ||
                      std::is_enum_v<V>,
                  "a field is a bool, an integer (not a character type), a double, a "
                  "std::wstring, a UTF-8 std::string or an enum with Vela::Names; a list of "
                  "records is declared with f.List");
}

inline const Names* FindNames() {
    return nullptr;
}
template <class R, class... Rest>
const Names* FindNames(const R& rule, const Rest&... rest) {
    if constexpr (std::is_same_v<R, Names>) {
        return &rule;
    } else {
        return FindNames(rest...);
    }
}

template <class V, class... R>
void CheckRules() {
    if constexpr (std::is_enum_v<V>) {
        static_assert((std::is_same_v<R, Names> || ...), "an enum field needs its Vela::Names");
    } else {
        static_assert(!(std::is_same_v<R, Names> || ...), "Vela::Names is for enum fields");
    }
}

// The reason the first rule that `value` breaks gives, or empty.
template <class V>
std::wstring Broken(const V&) {
    return std::wstring();
}
template <class V, class R, class... Rest>
std::wstring Broken(const V& value, const R& rule, const Rest&... rest) {
    std::wstring reason;
    if constexpr (std::is_same_v<R, Names>) {
        if (rule.NameOf(value) == nullptr) {
            reason = CfgFieldText::NotOneOf(rule.All());
        }
    } else {
        reason = rule(value);
    }
    return reason.empty() ? Broken(value, rest...) : reason;
}

// The text a field's value is written as; false when it has none.
template <class V, class... R>
bool ToText(const V& value, std::wstring& text, const R&... rules) {
    if constexpr (std::is_same_v<V, bool>) {
        text = CfgFieldText::Format(value);
    } else if constexpr (std::is_enum_v<V>) {
        const wchar_t* name = FindNames(rules...)->NameOf(value);
        if (name == nullptr) {
            return false;
        }
        text = name;
    } else if constexpr (std::is_same_v<V, std::wstring>) {
        text = value;
    } else if constexpr (std::is_same_v<V, std::string>) {
        text = FromUtf8(value);
        return !text.empty() || value.empty();
    } else if constexpr (std::is_floating_point_v<V>) {
        if (!std::isfinite(value)) {
            return false;  // it would not read back
        }
        text = NumberText(value);
    } else {
        text = NumberText(value);
    }
    return true;
}

// The default as a message shows it: strings quoted.
template <class V, class... R>
std::wstring Shown(const V& value, const R&... rules) {
    std::wstring text;
    if (!ToText(value, text, rules...)) {
        return L"the default";
    }
    if constexpr (std::is_same_v<V, std::wstring> || std::is_same_v<V, std::string>) {
        return L"\"" + text + L"\"";
    }
    return text;
}

// Reads `text` into `value`; the reason it cannot, or empty.
template <class V, class... R>
std::wstring FromText(const std::wstring& text, V& value, const R&... rules) {
    if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, double>) {
        return CfgFieldText::Parse(text, value);
    } else if constexpr (std::is_enum_v<V>) {
        const Names* names = FindNames(rules...);
        return names->ValueOf(text, value) ? std::wstring() : CfgFieldText::NotOneOf(names->All());
    } else if constexpr (std::is_same_v<V, std::wstring>) {
        value = text;
        return std::wstring();
    } else if constexpr (std::is_same_v<V, std::string>) {
        value = ToUtf8(text);  // a value read is always whole UTF-32
        return std::wstring();
    } else if constexpr (std::is_signed_v<V>) {
        long long number = 0;
        std::wstring reason = CfgFieldText::Parse(text, std::numeric_limits<V>::min(),
                                                  std::numeric_limits<V>::max(), number);
        if (reason.empty()) {
            value = static_cast<V>(number);
        }
        return reason;
    } else {
        unsigned long long number = 0;
        std::wstring reason = CfgFieldText::Parse(text, std::numeric_limits<V>::max(), number);
        if (reason.empty()) {
            value = static_cast<V>(number);
        }
        return reason;
    }
}

// Sets every field to its default and empties every list.
class ResetFields {
  public:
    template <class V, class D, class... R>
    void operator()(const wchar_t*, V& value, const D& fallback, const R&...) {
        CheckFieldType<V>();
        value = static_cast<V>(fallback);
    }
    template <class Item>
    void List(const wchar_t*, std::vector<Item>& items) {
        items.clear();
    }
};

// The declared attributes of a record as text, to tell one list item from
// another when their unknown content is written back.
class Fingerprint {
  public:
    explicit Fingerprint(std::wstring& print) : print_(print) {}
    template <class V, class D, class... R>
    void operator()(const wchar_t* name, V& value, const D&, const R&... rules) {
        std::wstring text;
        const bool written = ToText(value, text, rules...);
        print_.append(name).append(1, L'=');
        print_.append(written ? std::to_wstring(text.size()) : std::wstring(L"-"));
        print_.append(1, L':').append(text);
    }
    template <class Item>
    void List(const wchar_t*, std::vector<Item>&) {}

  private:
    std::wstring& print_;
};

template <class Rec>
std::wstring PrintOf(Rec& record) {
    std::wstring print;
    Fingerprint visit(print);
    record.Fields(visit);
    return print;
}

template <class Rec>
void ResetRecord(Rec& record) {
    ResetFields visit;
    record.Fields(visit);
}

class LoadFields {
  public:
    explicit LoadFields(CfgFieldReader& in) : in_(in) {}

    template <class V, class D, class... R>
    void operator()(const wchar_t* name, V& value, const D& fallback, const R&... rules) {
        CheckFieldType<V>();
        CheckRules<V, R...>();
        const std::wstring* text = in_.Take(name);
        if (text == nullptr) {
            value = static_cast<V>(fallback);
            return;
        }
        std::wstring reason;
        if constexpr (std::is_same_v<V, std::wstring>) {
            // Checked in place and copied once, as a hand-written class does.
            if constexpr (sizeof...(R) > 0) {
                if (in_.AppliesRules()) {
                    reason = Broken(*text, rules...);
                }
            }
            if (reason.empty()) {
                value = *text;
                return;
            }
        } else {
            V read{};
            reason = FromText(*text, read, rules...);
            if constexpr (sizeof...(R) > 0) {
                if (reason.empty() && in_.AppliesRules()) {
                    reason = Broken(read, rules...);
                }
            }
            if (reason.empty()) {
                value = std::move(read);
                return;
            }
        }
        value = static_cast<V>(fallback);
        in_.Invalid(reason, Shown(value, rules...));
    }

    template <class Item>
    void List(const wchar_t* name, std::vector<Item>& items) {
        items.clear();
        if (in_.Refused()) {
            return;
        }
        XmlReader::Element* e = in_.FirstItem(name);
        items.reserve(in_.ItemCount());
        for (; e != nullptr; e = in_.NextItem(e)) {
            // The visit gives every field its value or its default.
            items.emplace_back();
            Item& item = items.back();
            CfgFieldReader child(in_, e);
            LoadFields visit(child);
            item.Fields(visit);
            if (in_.Refused()) {
                return;
            }
            if (child.HasExtras()) {
                child.KeepExtras(items.size() - 1, PrintOf(item));
            }
        }
        in_.EndList(items.size());
    }

  private:
    CfgFieldReader& in_;
};

template <class Rec>
void SaveRecord(CfgFieldWriter& out, Rec& record);

// The first pass of a save writes the attributes, the second the lists.
class SaveAttributes {
  public:
    explicit SaveAttributes(CfgFieldWriter& out) : out_(out) {}
    template <class V, class D, class... R>
    void operator()(const wchar_t* name, V& value, const D&, const R&... rules) {
        if constexpr (std::is_same_v<V, std::wstring>) {
            out_.Attribute(name, value);
        } else {
            std::wstring text;
            if (ToText(value, text, rules...)) {
                out_.Attribute(name, text);
            } else {
                out_.Refuse(name);
            }
        }
    }
    template <class Item>
    void List(const wchar_t*, std::vector<Item>&) {}

  private:
    CfgFieldWriter& out_;
};

class SaveLists {
  public:
    explicit SaveLists(CfgFieldWriter& out) : out_(out) {}
    template <class V, class D, class... R>
    void operator()(const wchar_t*, V&, const D&, const R&...) {}
    template <class Item>
    void List(const wchar_t* name, std::vector<Item>& items) {
        std::vector<const CfgRecordExtras*> extras;
        if (out_.HasItemExtras(name)) {
            std::vector<std::wstring> prints;
            prints.reserve(items.size());
            for (Item& item : items) {
                prints.push_back(PrintOf(item));
            }
            extras = out_.MatchItems(name, prints);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            CfgFieldWriter child(out_, name, extras.empty() ? nullptr : extras[i]);
            SaveRecord(child, items[i]);
        }
    }

  private:
    CfgFieldWriter& out_;
};

template <class Rec>
void SaveRecord(CfgFieldWriter& out, Rec& record) {
    SaveAttributes attributes(out);
    record.Fields(attributes);
    out.EndAttributes();
    SaveLists lists(out);
    record.Fields(lists);
    out.End();
}

// Two records compare field by field: one visit of the other record takes
// the address and type of each of its fields, a visit of this one compares.
struct FieldRef {
    const std::type_info* type;
    const void* address;
};

class CollectFields {
  public:
    explicit CollectFields(std::vector<FieldRef>& fields) : fields_(fields) {}
    template <class V, class D, class... R>
    void operator()(const wchar_t*, V& value, const D&, const R&...) {
        fields_.push_back(FieldRef{&typeid(V), &value});
    }
    template <class Item>
    void List(const wchar_t*, std::vector<Item>& items) {
        fields_.push_back(FieldRef{&typeid(std::vector<Item>), &items});
    }

  private:
    std::vector<FieldRef>& fields_;
};

template <class Rec>
bool SameRecords(Rec& a, Rec& b);

class CompareFields {
  public:
    explicit CompareFields(const std::vector<FieldRef>& other) : other_(other) {}
    template <class V, class D, class... R>
    void operator()(const wchar_t*, V& value, const D&, const R&...) {
        const V* that = Next<V>();
        if (that != nullptr) {
            if constexpr (std::is_floating_point_v<V>) {
                same_ = value == *that || (value != value && *that != *that);
            } else {
                same_ = value == *that;
            }
        }
    }
    template <class Item>
    void List(const wchar_t*, std::vector<Item>& items) {
        const std::vector<Item>* that = Next<std::vector<Item>>();
        if (that == nullptr) {
            return;
        }
        same_ = items.size() == that->size();
        for (std::size_t i = 0; same_ && i < items.size(); ++i) {
            same_ = SameRecords(items[i], const_cast<Item&>((*that)[i]));
        }
    }
    bool Same() const { return same_ && next_ == other_.size(); }

  private:
    template <class V>
    const V* Next() {
        if (!same_ || next_ == other_.size() || *other_[next_].type != typeid(V)) {
            same_ = false;
            return nullptr;
        }
        return static_cast<const V*>(other_[next_++].address);
    }

    const std::vector<FieldRef>& other_;
    std::size_t next_ = 0;
    bool same_ = true;
};

template <class Rec>
bool SameRecords(Rec& a, Rec& b) {
    std::vector<FieldRef> fields;
    CollectFields collect(fields);
    b.Fields(collect);
    CompareFields compare(fields);
    a.Fields(compare);
    return compare.Same();
}

}  // namespace cfgrecord
/// @endcond

/// What every CfgRecord shares, apart from its fields: its file name, its
/// content element's name, whether it loads strictly, and the content its
/// last load found that its class does not declare (kept and written back).
class VELA_EXPORT CfgRecordBase : public CfgData {
  public:
    ~CfgRecordBase() override;

    /// The file name given to the constructor.
    void GetFileName(std::wstring& name) override;

  protected:
    /// A record of `category` kept in `fileName`, its content the element
    /// `element`.
    CfgRecordBase(u64 category, std::wstring fileName, std::wstring element);
    /// The same, loaded strictly.
    CfgRecordBase(u64 category, std::wstring fileName, std::wstring element, CfgStrictLoading);
    /// Copies the names, the strictness and the kept content.
    CfgRecordBase(const CfgRecordBase& other);
    /// Copies the names, the strictness and the kept content.
    CfgRecordBase& operator=(const CfgRecordBase& other);

    /// Drops the kept content.
    void DropExtras();

  private:
    friend class CfgFieldReader;
    friend class CfgFieldWriter;

    std::wstring fileName_;
    std::wstring element_;
    bool strict_;
    std::unique_ptr<CfgRecordExtras> extras_;  // null while there is none
};

/// A configuration class declared by its fields.
///
/// `T` derives from `CfgRecord<T>`, names its category, file and content
/// element in the constructor, and declares its content once, in
/// `template <class F> void Fields(F& f)`, which calls, for each field in
/// turn, `f(L"Name", member, defaultValue, rules...)`, and for each list of
/// nested records `f.List(L"Item", vectorMember)`. A nested record is any
/// copyable type with a `Fields` function of its own. From that one function
/// the class gets GetFileName, LoadXml, SaveXml, IsEqual, CopyFrom, Clone,
/// Reset and InitDefault.
///
/// The document holds one element (its name given to the constructor) with
/// each field as an attribute and each list item as a child element of the
/// list's name, nested records likewise. Field types: bool, the integer
/// types, double, std::wstring, std::string (UTF-8) and enums with their
/// Vela::Names (text forms in CfgFieldText). Rules: Vela::Range, Vela::OneOf,
/// and any callable taking the value and answering an empty string for a
/// good value or the reason it is not one.
///
/// Loading: a field missing from the element takes its default. A value
/// that cannot be read or breaks a rule takes its default and costs only
/// itself: the rest loads, the load succeeds, and the manager records a
/// kValueInvalid warning with its place (CfgMgr::GetWarnings); such a load
/// counts as one that could not use the file, so the next save keeps the
/// file as `<name>.bad`. A record made with Vela::kStrict refuses the
/// document instead (kRefused, with the place and the reason). A content
/// element of another name refuses the document. An attribute given twice
/// is read once (the first), with a warning, since no document may hold it
/// twice.
///
/// Unknown content: attributes and child elements the class does not
/// declare, and elements after the content element, are kept with their
/// attributes and children and written back unchanged, in their order
/// (after the declared ones), so that an older module's save does not drop
/// what a newer one wrote. Text inside elements is not kept: the library's
/// documents carry none. A list item keeps its unknown content while its
/// declared content stays as loaded, wherever it moves in the list; an item
/// changed in place keeps it while the list keeps its length; otherwise it
/// is dropped rather than given to another item. Reset and InitDefault drop
/// it; CopyFrom and Clone copy it; IsEqual does not look at it.
///
/// IsEqual compares the fields (NaN equals NaN) of two objects of the same
/// class and category; CopyFrom copies with T's assignment and answers 104
/// for another class or category; Clone copies with T's copy constructor. An
/// object holds its members' own initial values until Reset or InitDefault
/// sets the defaults (CfgCreatorFor does so for the objects it makes).
template <class T>
class CfgRecord : public CfgRecordBase {
  public:
    int IsEqual(const CfgData* other) override {
        const T* that = dynamic_cast<const T*>(other);
        return that != nullptr && that->GetCategory() == GetCategory() &&
               cfgrecord::SameRecords(Self(), const_cast<T&>(*that));
    }
    int CopyFrom(const CfgData* other) override {
        const T* that = dynamic_cast<const T*>(other);
        if (that == nullptr || that->GetCategory() != GetCategory()) {
            return Result::kBadArgument;
        }
        if (that != &Self()) {
            Self() = *that;
        }
        return Result::kOk;
    }
    CfgData* Clone() override { return std::make_unique<T>(Self()).release(); }
    void InitDefault() override { Reset(); }
    void Reset() override {
        DropExtras();
        cfgrecord::ResetRecord(Self());
    }
    int LoadXml(CfgXmlReader* reader, XmlReader::Element* element) override {
        CfgFieldReader in(*reader, element, *this);
        cfgrecord::LoadFields visit(in);
        Self().Fields(visit);
        return in.Finish();
    }
    void SaveXml(CfgXmlWriter* writer) override {
        CfgFieldWriter out(*writer, *this);
        cfgrecord::SaveRecord(out, Self());
    }

  protected:
    /// A record of `category` kept in `fileName`, its content the element
    /// `element`.
    CfgRecord(u64 category, std::wstring fileName, std::wstring element)
        : CfgRecordBase(category, std::move(fileName), std::move(element)) {}
    /// The same, loaded strictly: pass Vela::kStrict.
    CfgRecord(u64 category, std::wstring fileName, std::wstring element, CfgStrictLoading strict)
        : CfgRecordBase(category, std::move(fileName), std::move(element), strict) {}

  private:
    T& Self() { return static_cast<T&>(*this); }
};

/// The creator of a CfgRecord class `T` with a default constructor and a
/// `static constexpr u64 kCategory`; the objects it makes hold their
/// defaults.
template <class T>
class CfgCreatorFor : public CfgDataCreator {
  public:
    u64 GetCategory() override { return T::kCategory; }
    CfgData* NewCfgData() override {
        std::unique_ptr<T> made = std::make_unique<T>();
        made->InitDefault();
        return made.release();
    }
};

}  // namespace Vela

#endif  // VELA_CFG_CFGRECORD_H_

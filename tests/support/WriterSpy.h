// WriterSpy steps between the configuration frame and the platform's document
// writer. The few writer operations defined below take the place of the
// library's own for the whole test program (the dynamic linker binds the
// library's calls to the program's definitions), count their calls and fail
// on demand; otherwise they forward to the library's definitions. That makes
// writer failures reachable which a working writer never produces.
//
// Include this header in exactly one source file of a test program, and derive
// the fixtures that use it from WriterSpyTest.

#ifndef VELA_TESTS_SUPPORT_WRITERSPY_H_
#define VELA_TESTS_SUPPORT_WRITERSPY_H_

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include <vela/cfg/CfgXmlWriter.h>

namespace vela_test {

struct WriterSpy {
    enum class Buffer { kReal, kNull, kEmpty };

    bool failBeginDocument = false;   // VelaXmlWriter::BeginDocument() gives 0
    bool failBeginElement = false;    // XmlWriter::BeginElement gives 0
    bool failWriteAttribute = false;  // XmlWriter::WriteAttribute gives 0
    Buffer buffer = Buffer::kReal;    // what XmlWriter::GetXmlBuffer hands out

    int beginDocumentCalls = 0;
    int endElementCalls = 0;
};

inline WriterSpy& Spy() {
    static WriterSpy spy;
    return spy;
}

// The library's own definition of a member function, to call with the object
// as its first argument.
template <typename Fn>
Fn LibraryDefinition(const char* mangledName) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, mangledName));
}

// Resets the spy around each test and skips the test when the library's calls
// are not routed through the spy (a library linked with -Bsymbolic, say).
class WriterSpyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Spy() = WriterSpy();
        Vela::CfgXmlWriter probe;
        probe.BeginDocument();
        if (Spy().beginDocumentCalls == 0) {
            GTEST_SKIP() << "the library's writer calls cannot be intercepted";
        }
        Spy() = WriterSpy();
    }
    // Later tests in the same program must meet a working writer again.
    void TearDown() override { Spy() = WriterSpy(); }
};

}  // namespace vela_test

namespace Vela {

int VelaXmlWriter::BeginDocument() {
    using Fn = int (*)(VelaXmlWriter*);
    static const Fn real =
        vela_test::LibraryDefinition<Fn>("_ZN4Vela13VelaXmlWriter13BeginDocumentEv");
    ++vela_test::Spy().beginDocumentCalls;
    return vela_test::Spy().failBeginDocument ? 0 : real(this);
}

int XmlWriter::BeginElement(const std::wstring& name) {
    using Fn = int (*)(XmlWriter*, const std::wstring&);
    static const Fn real = vela_test::LibraryDefinition<Fn>(
        "_ZN4Vela9XmlWriter12BeginElementERKNSt7__cxx1112basic_stringIwSt11char_"
        "traitsIwESaIwEEE");
    return vela_test::Spy().failBeginElement ? 0 : real(this, name);
}

int XmlWriter::WriteAttribute(const std::wstring& name, const std::wstring& value) {
    using Fn = int (*)(XmlWriter*, const std::wstring&, const std::wstring&);
    static const Fn real = vela_test::LibraryDefinition<Fn>(
        "_ZN4Vela9XmlWriter14WriteAttributeERKNSt7__cxx1112basic_stringIwSt11char_"
        "traitsIwESaIwEEES8_");
    return vela_test::Spy().failWriteAttribute ? 0 : real(this, name, value);
}

int XmlWriter::EndElement() {
    using Fn = int (*)(XmlWriter*);
    static const Fn real = vela_test::LibraryDefinition<Fn>("_ZN4Vela9XmlWriter10EndElementEv");
    ++vela_test::Spy().endElementCalls;
    return real(this);
}

const unsigned char* XmlWriter::GetXmlBuffer(u64& size) {
    using Fn = const unsigned char* (*)(XmlWriter*, u64&);
    static const Fn real = vela_test::LibraryDefinition<Fn>("_ZN4Vela9XmlWriter12GetXmlBufferERm");
    const unsigned char* bytes = real(this, size);
    switch (vela_test::Spy().buffer) {
        case vela_test::WriterSpy::Buffer::kNull:
            return nullptr;
        case vela_test::WriterSpy::Buffer::kEmpty:
            size = 0;
            return bytes;
        case vela_test::WriterSpy::Buffer::kReal:
            break;
    }
    return bytes;
}

}  // namespace Vela

#endif  // VELA_TESTS_SUPPORT_WRITERSPY_H_

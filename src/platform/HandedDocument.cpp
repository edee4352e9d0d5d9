/*
 * Keeps one current offer per thread, which Take matches by address and size; nested offers
 * restore the outer one on destruction.
 */
#include "platform/HandedDocument.h"

namespace Vela {

namespace {

thread_local HandedDocument* offered = nullptr;

}  // namespace

// With `offer` false it still becomes current, hiding any outer offer.
HandedDocument::HandedDocument(std::string& bytes, bool offer)
    : bytes_(offer ? &bytes : nullptr), previous_(offered) {
    offered = this;
}

HandedDocument::~HandedDocument() {
    offered = previous_;
}

std::string* HandedDocument::Take(const void* data, std::size_t size) {
    HandedDocument* offer = offered;
    if (offer == nullptr || offer->bytes_ == nullptr || offer->taken_ ||
        offer->bytes_->data() != data || offer->bytes_->size() != size) {
        return nullptr;
    }
    offer->taken_ = true;
    return offer->bytes_;
}

}  // namespace Vela

#pragma once
// For the life of the object, buffers of at least `bytes` defer their 8-bit
// silence (sl::Document::MakeSilence), so that small test buffers take the
// path of an hour's.
#include <cstdint>

#include "document/Document.h"

namespace sltest {

class DeferSilence {
public:
    explicit DeferSilence(std::uint64_t bytes = 1) { sl::Document::DeferSilenceFrom(bytes); }
    ~DeferSilence() { sl::Document::DeferSilenceFrom(0); }
    DeferSilence(const DeferSilence&) = delete;
    DeferSilence& operator=(const DeferSilence&) = delete;
};

}  // namespace sltest

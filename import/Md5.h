#pragma once
// MD5 (RFC 1321), for the signature of the samples that a FLAC stream's
// STREAMINFO carries (internal to import/).
#include <cstddef>
#include <cstdint>

namespace sl {

class Md5 {
public:
    Md5();
    void Add(const void* bytes, std::size_t n);
    // The 16 bytes of the digest; the object is spent afterwards.
    void Finish(std::uint8_t digest[16]);

private:
    void Block(const std::uint8_t* p);
    std::uint32_t state_[4];
    std::uint64_t length_ = 0;  // bytes added
    std::uint8_t buffer_[64];
};

}  // namespace sl

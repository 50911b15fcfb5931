#include "core/Block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "core/WaveData.h"
#include "platform/Memory.h"

namespace sl {
namespace {

// Large blocks ask for huge pages: filling fresh memory then takes one fault
// per 2 MiB instead of one per 4 KiB, which is most of the cost of a read
// from the page cache. Pages never touched stay unallocated as before.
void AdviseHugePages(void* block, std::uint64_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + std::uintptr_t(size)) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::uint8_t* AllocateBlock(std::uint64_t size, bool zeroed, bool smallPages) {
    constexpr std::uint64_t kCheckFrom = 64ull << 20;
    if (size > std::uint64_t(PTRDIFF_MAX)) return nullptr;
    if (size >= kCheckFrom) {
        const std::uint64_t available = AvailableMemory();
        if (available != 0 && size > available) return nullptr;
    }
    const std::size_t n = size ? std::size_t(size) : 1;
    void* block = zeroed ? std::calloc(n, 1) : std::malloc(n);
    if (block && size >= kCheckFrom && !smallPages) AdviseHugePages(block, size);
    return static_cast<std::uint8_t*>(block);
}

void MoveBlock(WaveData& to, WaveData& from) {
    if (&to == &from) return;
    std::free(to.data);
    to.data = from.data;
    to.length = from.length;
    to.rate = from.rate;
    to.channels = from.channels;
    to.bits = from.bits;
    from.data = nullptr;
}

}  // namespace sl

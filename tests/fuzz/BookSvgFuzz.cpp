// A book's SVG repair on any picture: it ends, and a picture it has repaired needs no further repair.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "book/SvgRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view svg(reinterpret_cast<const char*>(data), size);
    const book::SvgRepair repair = book::RepairSvg(svg);
    if (repair.fixes.empty() && !repair.bFont && repair.strText != svg) {
        __builtin_trap();
    }
    const book::SvgRepair again = book::RepairSvg(repair.strText);
    if (again.strText != repair.strText) {
        __builtin_trap();
    }
    return 0;
}

// A book's style sheet repair on any sheet: it only leaves rules out, and a sheet it has repaired has
// nothing more to leave out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "book/StyleSheetRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view sheet(reinterpret_cast<const char*>(data), size);
    int nDropped = 0;
    const std::string repaired = book::WithoutBrokenRules(sheet, &nDropped);
    if (repaired.size() > sheet.size() || nDropped < 0 || (nDropped == 0 && repaired != sheet)) {
        __builtin_trap();
    }
    int nAgain = 0;
    if (book::WithoutBrokenRules(repaired, &nAgain) != repaired || nAgain != 0) {
        __builtin_trap();
    }
    return 0;
}

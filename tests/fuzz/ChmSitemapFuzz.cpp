// The contents reader on any bytes, and paths inside a book resolved from any two texts (the input
// up to its first line end is the object seen from, the rest the link). Lists never nest deeper than
// the reader allows, no entry is nameless, and a resolved path never climbs out of the book.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chm/ChmBookReader.h"
#include "chm/ChmSitemapReader.h"

namespace
{

int check(const std::vector<ChmSitemapTopic>& topics, int nDepth)
{
    if (nDepth > CChmSitemapReader::MAX_DEPTH + 1) {
        __builtin_trap();
    }
    int nCount = 0;
    for (const auto& topic : topics) {
        if (topic.strName.empty()) {
            __builtin_trap();
        }
        nCount += 1 + check(topic.children, nDepth + 1);
    }
    return nCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (check(CChmSitemapReader::Parse(input), 1) > CChmSitemapReader::MAX_TOPICS) {
        __builtin_trap();
    }
    CChmSitemapReader::DecodeEntities(input);

    const auto lineEnd = input.find('\n');
    const std::string from(input.substr(0, lineEnd));
    const std::string link(lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1));
    const std::string resolved = CChmBookReader::ResolvePath(from, link);
    // An object seen from may hold "#" in its own name; the path is then not told from its fragment.
    if (!resolved.empty() && resolved[0] == '/' && from.find('#') == std::string::npos) {
        // Inside the book: no step up or sideways is left in the path.
        const std::string path = resolved.substr(0, resolved.find('#'));
        if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos ||
            path.find("//") != std::string::npos || path.find('\\') != std::string::npos || path.ends_with("/..") ||
            path.ends_with("/.")) {
            __builtin_trap();
        }
    }
    return 0;
}

// The book reader on any file: the bytes are written to a file of their own, which is opened as a book;
// its system file, contents and every object it lists are read, and every contents address is resolved.
// Nothing may crash, read past a buffer or hang, and what is read back must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "chm/ChmBookReader.h"

namespace
{

const std::string& bookPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/trawlix-chm-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(bookPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

void walk(const CChmBookReader& book, const std::vector<ChmSitemapTopic>& topics, int nDepth)
{
    if (nDepth > CChmSitemapReader::MAX_DEPTH + 1) {
        __builtin_trap();
    }
    for (const auto& topic : topics) {
        if (!topic.strLocal.empty()) {
            const std::string resolved = CChmBookReader::ResolvePath(book.ContentsFile(), topic.strLocal);
            std::string data;
            if (!resolved.empty() && resolved[0] == '/' && book.Read(resolved.substr(0, resolved.find('#')), data) &&
                data.size() > CChmBookReader::MAX_OBJECT_SIZE) {
                __builtin_trap();
            }
        }
        walk(book, topic.children, nDepth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(bookPath().c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
    CChmBookReader book;
    CChmBookReader::OpenError error = CChmBookReader::OpenError::None;
    const bool bOpen = book.Open(bookPath(), &error);
    if (bOpen != (error == CChmBookReader::OpenError::None) || bOpen != book.IsOpen()) {
        __builtin_trap();
    }
    if (!bOpen) {
        return 0;
    }
    // A book that opens has a page to show.
    if (book.DefaultTopic().empty()) {
        __builtin_trap();
    }
    std::string object;
    book.Read("/#SYSTEM", object);
    for (const auto& path : book.Objects()) {
        const bool bContained = book.Contains(path);
        if (book.Read(path, object) && (!bContained || object.size() > CChmBookReader::MAX_OBJECT_SIZE)) {
            __builtin_trap();
        }
    }
    walk(book, book.Contents(), 0);
    return 0;
}
